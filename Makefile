# Thin wrapper over CMake. `make demo` runs the square-rod example in demo/,
# `make test` builds everything and runs the whole test suite.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build demo test clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	rm -rf demo/square-rods && mkdir -p demo/square-rods
	cp examples/square-rods/lumband.dat demo/square-rods/
	cd demo/square-rods && ../../$(BUILD)/lumband > lumband.log
	@echo "outputs of the square-rod example are in demo/square-rods/ (console log: lumband.log)"
	@grep -v '^#' demo/square-rods/lumband_gapedge.out | awk '{printf "TM gap edges (omega a / 2 pi c):"; for (i = 3; i <= NF; i++) printf " %s", $$i; print ""}'

# The tests build the benchmarks too, so that they keep compiling.
test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DLUMBAND_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) demo

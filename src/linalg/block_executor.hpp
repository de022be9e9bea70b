#pragma once
// How a routine of this folder hands independent pieces of its work to the
// caller's threads without knowing them. The routine cuts the work into
// blocks whose bounds depend on the order of the problem only, never on the
// number of threads, and each block writes its own part of the matrix: so the
// result is the same bits whichever thread runs which block, in whatever
// order, and the same as when the calling thread runs them all.
//
// The caller implements run: call body(arg, b) exactly once for every
// b = 0 ... nblocks - 1, on any threads and in any order, and return only when
// all of them have returned. The bodies do not throw; a body may call run
// again, and the caller then runs those blocks on the body's own thread, in
// turn. A routine given no executor (nullptr) runs the blocks one after
// another on the calling thread.

namespace lumband {

struct BlockExecutor {
  void (*run)(void* ctx, int nblocks, void (*body)(void* arg, int block), void* arg);
  void* ctx;
};

}  // namespace lumband

// Writes the starting corpus of the deck fuzzer: the small test decks, one
// file each, into the folder given as the argument.
#include <cstdio>
#include <string>

#include "seed_decks.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_seeds FOLDER\n");
    return 2;
  }
  const auto decks = lumband::fuzz::variant_decks();
  for (std::size_t i = 0; i < decks.size(); ++i) {
    const std::string name = std::string(argv[1]) + "/deck" + std::to_string(i) + ".dat";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f || std::fwrite(decks[i].data(), 1, decks[i].size(), f) != decks[i].size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "cannot write %s\n", name.c_str());
      return 1;
    }
  }
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
// The command-line host's checks of an input, while other processes replace
// the file under its name as every edit does (a new file renamed over it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/ScratchFolder.h"
#include "tests/support/XpsFixture.h"
#include "tools/pexolt/InputCheck.h"

namespace pexolt::cli {
namespace {

using testing::FixturePage;
using testing::XpsFixture;

// A package of `pages` pages with `padding` bytes that no page uses (random,
// so that they do not shrink when zipped).
std::string Package(int pages, size_t padding) {
  std::string filler(padding, '\0');
  uint32_t state = 2024;
  for (char& c : filler) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  XpsFixture fixture;
  fixture.Document(std::vector<FixturePage>(static_cast<size_t>(pages)));
  if (padding > 0) fixture.Extra("Resources/filler.bin", filler);
  return fixture.Bytes();
}

void Write(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);
}

// Every edit renames a complete new file over the name, so a reader that
// opens the name sees one whole package or another; a check must not mix the
// size of one with the bytes of the other. The replacing files alternate
// between a short and a long package, which such a mix reads as truncated.
TEST(InputCheckTest, AFileReplacedUnderItsNameIsStillSeenWhole) {
  testing::ScratchFolder scratch;
  const std::string target = (scratch.path() / "doc.xps").string();
  const std::string versions[2] = {(scratch.path() / "short.xps").string(), (scratch.path() / "long.xps").string()};
  const std::string staged = (scratch.path() / "staged.xps").string();
  Write(versions[0], Package(1, 0));
  Write(versions[1], Package(3, 64 * 1024));
  Write(target, Package(1, 0));
  ASSERT_EQ(XpsInputProblem(target), std::nullopt);

  std::atomic<bool> stop{false};
  std::atomic<long> replaced{0};
  std::thread replacer([&] {
    for (int i = 0; !stop.load(); i ^= 1) {
      if (link(versions[i].c_str(), staged.c_str()) != 0 || rename(staged.c_str(), target.c_str()) != 0) return;
      ++replaced;
    }
  });
  constexpr int kChecks = 20000;
  int problems = 0;
  std::string first;
  for (int check = 0; check < kChecks; ++check) {
    if (auto problem = XpsInputProblem(target)) {
      if (problems++ == 0) first = *problem;
    }
  }
  stop = true;
  replacer.join();
  EXPECT_GT(replaced.load(), 0) << "the file was never replaced meanwhile";
  EXPECT_EQ(problems, 0) << "first: " << first;
}

}  // namespace
}  // namespace pexolt::cli

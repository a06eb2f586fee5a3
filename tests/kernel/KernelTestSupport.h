// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the kernel tests: a fixture with its own temporary folder
// that also checks the test left no kernel block behind, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

namespace kernel_test {

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvane-kernel-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    liveAtStart_ = Orvane_LiveBlockCount(nullptr);
  }

  void TearDown() override {
    Orvane_FailNthAllocation(0);
    EXPECT_EQ(Orvane_LiveBlockCount(nullptr), liveAtStart_) << "the test left kernel blocks live";
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& folder() const { return folder_; }

  // UTF-8 path of `name` inside the test folder.
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  // UTF-16 path of `name` (already UTF-16) inside the test folder.
  std::u16string WidePathOf(const std::u16string& name) const {
    return WidenAscii(folder_.string() + "/") + name;
  }

  static std::u16string WidenAscii(const std::string& ascii) {
    std::u16string wide;
    for (char c : ascii) {
      if (static_cast<unsigned char>(c) >= 0x80) throw std::invalid_argument("not ASCII");
      wide += static_cast<char16_t>(c);
    }
    return wide;
  }

 private:
  std::filesystem::path folder_;
  uint32_t liveAtStart_ = 0;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace kernel_test

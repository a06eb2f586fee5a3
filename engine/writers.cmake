# SPDX-License-Identifier: Apache-2.0
# The image page writers and their entry functions.
target_sources(pexolt_engine PRIVATE
  ImagePageFile.cpp
  XpsSaveJpgPage.cpp
  SaveXpsPngPage.cpp)

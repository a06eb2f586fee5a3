# SPDX-License-Identifier: Apache-2.0
# Page removal and document merging, with their entry functions.
target_sources(pexolt_engine PRIVATE
  MergeFiles.cpp
  RemoveXpsPage.cpp
  CreateXPSpages.cpp
  AppendXpsPage.cpp)

# SPDX-License-Identifier: Apache-2.0
# Packaging writers, the document writer and the markup number texts.
target_sources(pexolt_platform_xps PRIVATE
  PackagingWriters.cpp
  SequenceMarkup.cpp
  DocumentWriter.cpp
  MarkupNumbers.cpp)
# The page image's PNG header is read by the document writer.
target_link_libraries(pexolt_platform_xps PUBLIC pexolt_platform_imaging)

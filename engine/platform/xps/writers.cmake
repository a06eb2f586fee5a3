# Packaging writers, the document writer and the markup number texts.
target_sources(pexolt_platform_xps PRIVATE
  PackagingWriters.cpp
  SequenceMarkup.cpp
  DocumentWriter.cpp
  MarkupNumbers.cpp
  PngHeader.cpp)

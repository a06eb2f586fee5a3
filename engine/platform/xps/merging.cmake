# SPDX-License-Identifier: Apache-2.0
# Copying pages between packages: markup references, the page copier and the
# visuals collator.
target_sources(pexolt_platform_xps PRIVATE
  MarkupReferences.cpp
  PageCopier.cpp
  VisualsCollator.cpp)

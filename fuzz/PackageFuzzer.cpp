// SPDX-License-Identifier: Apache-2.0
// Opens fuzzed bytes as an OPC package and reads everything it holds: the
// content types, the package's relationships, and each part with its content
// type, content and relationships.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "engine/platform/package/Package.h"
#include "fuzz/FuzzSupport.h"

namespace {

void ReadEverything(pexolt::package::Package& package) {
  const pexolt::package::ContentTypes& types = package.GetContentTypes();
  (void)types.Serialize();
  try {
    for (const pexolt::package::Relationship& r : package.GetRelationships().All()) {
      try {
        (void)package.GetRelationships().ResolveTarget(r);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  for (const pexolt::package::PartUri& name : package.PartNames()) {
    try {
      const pexolt::package::Part& part = package.GetPart(name);
      (void)part.ContentType();
      (void)types.Lookup(name);
      (void)part.Read();
      const pexolt::package::Relationships& relationships = part.GetRelationships();
      (void)relationships.Serialize();
      for (const pexolt::package::Relationship& r : relationships.All()) {
        try {
          const pexolt::package::PartUri target = relationships.ResolveTarget(r);
          if (package.PartExists(target)) (void)package.GetPart(target).Read();
        } catch (const std::exception&) {
        }
      }
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pexolt::fuzz::ReadFuzzedPackage(data, size, "input.zip", ReadEverything);
  return 0;
}

// SPDX-License-Identifier: Apache-2.0
// The files a merge works on: the existing XPS files it reads, and the new
// package it writes, which is saved when the work succeeds and removed when
// it fails, so that a failed merge leaves no half-written package behind.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/platform/package/Package.h"
#include "engine/platform/xps/SourceDocument.h"

namespace pexolt {

// The path a merge argument names; throws std::invalid_argument for a null
// one and xps::XpsError for one that is not absolute.
std::u16string MergePath(const char16_t* path);

// True when a file (or anything else) exists at path.
bool FileExists(const std::u16string& path);

// Throws xps::XpsError when target names the same existing file as one of
// the sources (null sources are ignored): writing the target would destroy
// that source before it is read.
void RequireTargetApart(const std::u16string& target, std::initializer_list<const char16_t*> sources);

// Creates a package at path (replacing what is there once it is saved),
// runs work on it and saves it. When work or the saving throws, whatever
// the attempt left at path is deleted and the exception passes on.
void WriteNewPackage(const std::u16string& path, const std::function<void(package::Package&)>& work);

}  // namespace pexolt

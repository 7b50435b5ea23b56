// Whether bytes from outside (a package, a library file) are a whole PNG or
// JPEG picture, decoded to the last pixel by the codec libraries themselves
// with error handling of our own. The framework's image readers, built on the
// system's codec libraries here, do not survive a damaged file (their error
// handlers return where the libraries expect them to jump), so no image from
// outside reaches them unless it passed this check first.
#pragma once

#include <cstddef>

namespace VELTRUM
{
namespace images
{
// The largest picture (in pixels per side) an author image may be.
constexpr unsigned kMaxSide = 4096;

bool isWholeImage (const void* data, size_t size);
} // namespace images
} // namespace VELTRUM

#include "presets/KRMImageCheck.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace VELTRUM
{
namespace images
{
namespace
{
uint32_t bigEndian (const unsigned char* p) { return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3]; }

// The chunk list of a PNG file, walked as a full read walks it: every chunk
// whole, named in letters, its check sum right, and the end chunk last. The
// pixel decoder below stops after the image data and would not notice a
// damaged tail, which a full read does not survive.
bool hasWholeChunks (const unsigned char* p, size_t size)
{
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size < 8 || std::memcmp (p, signature, 8) != 0)
        return false;
    for (size_t at = 8; at + 12 <= size;)
    {
        const uint32_t length = bigEndian (p + at);
        if (length > size - at - 12)
            return false;
        const unsigned char* type = p + at + 4;
        for (int i = 0; i < 4; ++i)
            if (! ((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z')))
                return false;
        const auto sum = (uint32_t) crc32 (crc32 (0L, Z_NULL, 0), type, (uInt) length + 4);
        if (sum != bigEndian (type + 4 + length))
            return false;
        at += 12 + length;
        if (std::memcmp (type, "IEND", 4) == 0)
            return at == size;
    }
    return false;
}

bool isPng (const void* data, size_t size)
{
    if (! hasWholeChunks (static_cast<const unsigned char*> (data), size))
        return false;
    png_image image;
    std::memset (&image, 0, sizeof (image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&image, data, size) == 0)
        return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide)
    {
        png_image_free (&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels (PNG_IMAGE_SIZE (image));
    const bool read = png_image_finish_read (&image, nullptr, pixels.data(), 0, nullptr) != 0;
    const bool clean = (image.warning_or_error & PNG_IMAGE_ERROR) == 0;
    png_image_free (&image);
    return read && clean;
}

// libjpeg reports a fault by calling error_exit, which must not return: it
// jumps back to the check. Nothing with a destructor lives across the jump.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool warned = false;
};

void jpegFails (j_common_ptr info) { std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1); }

void jpegTells (j_common_ptr info, int level)
{
    if (level < 0)
        reinterpret_cast<JpegErrors*> (info->err)->warned = true; // damaged data the library would patch over
}

bool isJpeg (const void* data, size_t size)
{
    if (size < 3 || static_cast<const unsigned char*> (data)[0] != 0xff || static_cast<const unsigned char*> (data)[1] != 0xd8)
        return false;
    auto errors = std::make_unique<JpegErrors>();
    auto info = std::make_unique<jpeg_decompress_struct>();
    info->err = jpeg_std_error (&errors->manager);
    errors->manager.error_exit = jpegFails;
    errors->manager.emit_message = jpegTells;
    if (setjmp (errors->jump) != 0)
    {
        jpeg_destroy_decompress (info.get());
        return false;
    }
    jpeg_create_decompress (info.get());
    jpeg_mem_src (info.get(), static_cast<const unsigned char*> (data), (unsigned long) size);
    if (jpeg_read_header (info.get(), TRUE) != JPEG_HEADER_OK || info->image_width == 0 || info->image_height == 0
        || info->image_width > kMaxSide || info->image_height > kMaxSide)
    {
        jpeg_destroy_decompress (info.get());
        return false;
    }
    jpeg_start_decompress (info.get());
    // The row lives in the library's own pool, which it frees itself.
    JSAMPARRAY row = (*info->mem->alloc_sarray) (reinterpret_cast<j_common_ptr> (info.get()), JPOOL_IMAGE,
                                                 info->output_width * (JDIMENSION) info->output_components, 1);
    while (info->output_scanline < info->output_height)
        jpeg_read_scanlines (info.get(), row, 1);
    jpeg_finish_decompress (info.get());
    const bool clean = ! errors->warned;
    jpeg_destroy_decompress (info.get());
    return clean;
}
} // namespace

bool isWholeImage (const void* data, size_t size)
{
    if (data == nullptr || size < 8)
        return false;
    return isPng (data, size) || isJpeg (data, size);
}
} // namespace images
} // namespace VELTRUM

#include "png_writer.h"

#include <png.h>

#include <stdexcept>

namespace kestrova::sim {

std::string encode_png(const RgbImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3) {
        throw std::invalid_argument("encode_png: the pixels do not fill the image");
    }
    // libpng's simplified API: it handles its errors itself (no setjmp through C++ frames here).
    png_image description{};
    description.version = PNG_IMAGE_VERSION;
    description.width = static_cast<png_uint_32>(image.width);
    description.height = static_cast<png_uint_32>(image.height);
    description.format = PNG_FORMAT_RGB;
    // The most a PNG of this image can take, so that one pass writes it.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(description);
    std::string file(size, '\0');
    const int written =
        png_image_write_to_memory(&description, file.data(), &size, 0, image.pixels.data(), 0, nullptr);
    const std::string message = description.message;
    png_image_free(&description);
    if (written == 0) {
        throw std::runtime_error("libpng: " + message);
    }
    file.resize(size);
    return file;
}

}  // namespace kestrova::sim

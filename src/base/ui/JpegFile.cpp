/*
 * Encodes a picture to JPEG in memory with libjpeg at a fixed quality, then hands the bytes to
 * ReplaceFileAtomically. Either failure is reported as text in the message.
 */
#include "base/ui/JpegFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include "base/AtomicFile.h"

namespace {

constexpr int kJpegQuality = 92;

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg into memory, so the file is replaced atomically like every other export. libjpeg
// reports a fatal error by calling error_exit, which jumps back here (its documented way).
bool EncodeJpeg(const QImage& source, std::string& bytes) {
  // RGB888 gives three bytes per pixel in red, green, blue order, which matches input_components
  // and JCS_RGB below.
  const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  // Casting common->err back to JpegErrors works because manager is the first member of
  // JpegErrors.
  errors.manager.error_exit = [](j_common_ptr common) {
    std::longjmp(reinterpret_cast<JpegErrors*>(common->err)->jump, 1);
  };
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Any fatal libjpeg error after this point lands here with a nonzero value, and the compressor
  // and any output buffer are released.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(rgb.width());
  info.image_height = static_cast<JDIMENSION>(rgb.height());
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // jpeg_mem_dest has libjpeg allocate the buffer and set size, so the bytes are copied out before
  // the buffer is freed.
  bytes.assign(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return true;
}

}  // namespace

bool WriteJpegFile(const QImage& image, const std::string& path, std::string& message) {
  std::string bytes;
  if (!EncodeJpeg(image, bytes)) {
    message = "Unable to encode the plot as JPEG for " + path;
    return false;
  }
  if (const auto error = ReplaceFileAtomically(path, bytes)) {
    message = "Unable to open JPEG file " + path + " (" + error.message() + ")";
    return false;
  }
  return true;
}


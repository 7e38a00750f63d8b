/*
 * Converts between JPEG streams and packed RGB images in memory with libjpeg. Both directions
 * share one error scheme: OnError stores the library's message and jumps back to the setjmp of the
 * running function, which destroys the library object and returns false. DecodeJpegFile only reads
 * the file and passes its bytes to DecodeJpeg. The caller's *out is written only after the
 * conversion has succeeded.
 */
#include "platform/ui/Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace plat {
namespace {

// The library reports fatal errors through error_exit; we jump back out of it.
struct ErrorManager {
  // Has to stay the first member: the library knows only this part, and OnError casts its address
  // back to the whole ErrorManager.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect error_exit to return, and its default ends the process. The 1 is what
// setjmp then returns, which selects the failure branch.
void OnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings stay quiet

void SetError(std::string* error, const char* text) {
  if (error) *error = text;
}

}  // namespace

bool DecodeJpeg(const void* data, size_t size, RgbImage* out, std::string* error) {
  if (!data || size < 4 || !out) {
    SetError(error, "no JPEG data");
    return false;
  }
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  err.message[0] = 0;
  // Fills in all the default handlers, so our own two must be set after it.
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  // Everything the jump may skip over is set up before setjmp or lives in *out.
  RgbImage img;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    SetError(error, err.message);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header chooses a default output space and jpeg_start_decompress fixes it, so the
  // choice belongs between them. Grey pictures also come out with three components this way.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 3 || cinfo.output_width == 0 || cinfo.output_height == 0) {
    jpeg_destroy_decompress(&cinfo);
    SetError(error, "unsupported JPEG colour layout");
    return false;
  }
  img.width = static_cast<int>(cinfo.output_width);
  img.height = static_cast<int>(cinfo.output_height);
  img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = img.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * img.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *out = std::move(img);
  return true;
}

bool DecodeJpegFile(const std::string& path, RgbImage* out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    SetError(error, "cannot open file");
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return DecodeJpeg(bytes.data(), bytes.size(), out, error);
}

bool EncodeJpeg(const RgbImage& image, int quality, std::vector<uint8_t>* out, std::string* error) {
  // The size must match exactly, since the row pointers below are computed without another check:
  // 2 by 2 pixels need 12 bytes.
  if (!out || image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    SetError(error, "bad image");
    return false;
  }
  jpeg_compress_struct cinfo;
  ErrorManager err;
  err.message[0] = 0;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    SetError(error, err.message);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With a null buffer the library allocates one by malloc and leaves it to the caller, hence
  // std::free after the copy.
  jpeg_mem_dest(&cinfo, &buffer, &length);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space and include the quantisation tables, so the colour space
  // is set before and the quality after.
  jpeg_set_defaults(&cinfo);
  // Out of range values are clamped, 0 to 1 and 150 to 100; TRUE keeps the tables within baseline
  // limits.
  jpeg_set_quality(&cinfo, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(image.rgb.data()) + static_cast<size_t>(cinfo.next_scanline) * image.width * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  out->assign(buffer, buffer + length);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return true;
}

}  // namespace plat

// A quick stand-in for ImageMagick's `import` in the end-to-end runs.
//
// The runs grab the screen of their virtual display many times a second
// while they wait for a window, a page or a change. ImageMagick takes about
// half a second of processor time for each grab of the whole root window;
// on a machine of two cores that starved the client the runs were waiting
// for. This program reads the pixels straight from the X server and writes
// them in the forms the runs use:
//
//   import [-display D] -window root [-crop WxH+X+Y] [+repage] [-depth 8]
//          (<file>.png | png:<file> | rgb:<file> | -format %k info:
//           | -format %[pixel:p{X,Y}] info:)
//
// where <file> "-" is the standard output.
//
// Any other use (another window, other options or formats) is handed to
// ImageMagick's own `import` unchanged, so a run reads the same either way.
#include <unistd.h>
#include <xcb/xcb.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

[[noreturn]] void handOver(char** argv) {
  // The real program: the first `import` on the path that is not this one.
  static const char* const kReal[] = {"/usr/bin/import", "/usr/bin/import-im6.q16", "/usr/local/bin/import"};
  for (const char* real : kReal) {
    if (::access(real, X_OK) == 0) {
      argv[0] = const_cast<char*>(real);
      ::execv(real, argv);
    }
  }
  std::fprintf(stderr, "import: ImageMagick's import is not installed\n");
  std::exit(1);
}

struct Request {
  std::string display;
  bool root = false;
  bool crop = false;
  int x = 0, y = 0, width = 0, height = 0;
  enum { None, Png, Rgb, Colours, Pixel } output = None;
  int pixelX = 0, pixelY = 0;  // of the picture, for Pixel
  std::string file;
};

bool parseCrop(const std::string& text, Request& r) {
  int w = 0, h = 0, x = 0, y = 0;
  char sx = '+', sy = '+';
  if (std::sscanf(text.c_str(), "%dx%d%c%d%c%d", &w, &h, &sx, &x, &sy, &y) != 6) return false;
  if ((sx != '+' && sx != '-') || (sy != '+' && sy != '-') || w <= 0 || h <= 0) return false;
  r.crop = true;
  r.width = w;
  r.height = h;
  r.x = sx == '-' ? -x : x;
  r.y = sy == '-' ? -y : y;
  return true;
}

// False when the arguments ask for anything this program does not do.
bool parse(int argc, char** argv, Request& r) {
  std::string format;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "-display" && more) {
      r.display = argv[++i];
    } else if (a == "-window" && more) {
      if (std::string(argv[++i]) != "root") return false;
      r.root = true;
    } else if (a == "-crop" && more) {
      if (!parseCrop(argv[++i], r)) return false;
    } else if (a == "+repage") {
    } else if (a == "-depth" && more) {
      if (std::string(argv[++i]) != "8") return false;
    } else if (a == "-format" && more) {
      format = argv[++i];
    } else if (i == argc - 1 && a == "info:" && format == "%k") {
      r.output = Request::Colours;
    } else if (i == argc - 1 && a == "info:" &&
               std::sscanf(format.c_str(), "%%[pixel:p{%d,%d}]", &r.pixelX, &r.pixelY) == 2) {
      r.output = Request::Pixel;
    } else if (i == argc - 1 && a.rfind("rgb:", 0) == 0 && a.size() > 4 && format.empty()) {
      r.output = Request::Rgb;
      r.file = a.substr(4);
    } else if (i == argc - 1 && a.rfind("png:", 0) == 0 && a.size() > 4 && format.empty()) {
      r.output = Request::Png;
      r.file = a.substr(4);
    } else if (i == argc - 1 && a.size() > 4 && a.compare(a.size() - 4, 4, ".png") == 0 && a[0] != '-' &&
               a.find(':') == std::string::npos && format.empty()) {
      r.output = Request::Png;
      r.file = a;
    } else {
      return false;
    }
  }
  return r.root && r.output != Request::None;
}

// Pixels as the screen has them: 0x00RRGGBB, row after row.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool null() const { return pixels.empty(); }
};

// The screen's pixels in the request's rectangle (clipped to the screen, as
// ImageMagick clips a crop), or a null image when the server says no.
Image grab(const Request& r) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(r.display.empty() ? nullptr : r.display.c_str(), &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return {};
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  const xcb_screen_t* screen = it.data;
  int x = 0, y = 0, w = screen->width_in_pixels, h = screen->height_in_pixels;
  if (r.crop) {
    const int right = std::min<int>(r.x + r.width, w), bottom = std::min<int>(r.y + r.height, h);
    x = std::max(r.x, 0);
    y = std::max(r.y, 0);
    w = right - x;
    h = bottom - y;
  }
  Image image;
  if (w > 0 && h > 0 && screen->root_depth >= 24) {
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(x), int16_t(y),
                                          uint16_t(w), uint16_t(h), ~0u),
                            nullptr);
    if (reply) {
      const int length = xcb_get_image_data_length(reply);
      if (length >= w * h * 4) {
        // 24- and 32-bit visuals come as four bytes a pixel, blue first.
        image.width = w;
        image.height = h;
        image.pixels.resize(size_t(w) * size_t(h));
        std::memcpy(image.pixels.data(), xcb_get_image_data(reply), image.pixels.size() * 4);
        for (uint32_t& p : image.pixels) p &= 0xffffffu;
      }
      std::free(reply);
    }
  }
  xcb_disconnect(c);
  return image;
}

// Writes `data` to `file`, "-" being the standard output.
bool writeOut(const std::string& data, const std::string& file) {
  FILE* f = file == "-" ? stdout : std::fopen(file.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return (f == stdout ? std::fflush(f) : std::fclose(f)) == 0 && ok;
}

void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xff));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, uint32_t(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An 8-bit RGB picture, quickly compressed.
bool writePng(const Image& image, const std::string& file) {
  std::string raw;
  raw.reserve(size_t(image.height) * (size_t(image.width) * 3 + 1));
  for (int row = 0; row < image.height; ++row) {
    raw.push_back(0);  // no filter
    for (int col = 0; col < image.width; ++col) {
      const uint32_t p = image.pixels[size_t(row) * size_t(image.width) + size_t(col)];
      raw.push_back(char(p >> 16));
      raw.push_back(char(p >> 8));
      raw.push_back(char(p));
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), Z_BEST_SPEED) != Z_OK)
    return false;
  packed.resize(packedSize);
  std::string header;
  put32(header, uint32_t(image.width));
  put32(header, uint32_t(image.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, not interlaced
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return writeOut(out, file);
}

}  // namespace

int main(int argc, char** argv) {
  Request r;
  if (!parse(argc, argv, r)) handOver(argv);
  const Image image = grab(r);
  if (image.null()) {
    std::fprintf(stderr, "import: unable to read the screen of %s\n", r.display.c_str());
    return 1;
  }
  switch (r.output) {
    case Request::Png:
      return writePng(image, r.file) ? 0 : 1;
    case Request::Rgb: {
      std::string rgb;
      rgb.reserve(image.pixels.size() * 3);
      for (const uint32_t p : image.pixels) {
        rgb.push_back(char(p >> 16));
        rgb.push_back(char(p >> 8));
        rgb.push_back(char(p));
      }
      return writeOut(rgb, r.file) ? 0 : 1;
    }
    case Request::Colours: {
      const std::unordered_set<uint32_t> colours(image.pixels.begin(), image.pixels.end());
      std::printf("%lld", static_cast<long long>(colours.size()));
      return 0;
    }
    case Request::Pixel: {
      if (r.pixelX < 0 || r.pixelY < 0 || r.pixelX >= image.width || r.pixelY >= image.height) return 1;
      const uint32_t p = image.pixels[size_t(r.pixelY) * size_t(image.width) + size_t(r.pixelX)];
      // As ImageMagick names a colour of a picture in colour.
      std::printf("srgb(%u,%u,%u)", (p >> 16) & 0xffu, (p >> 8) & 0xffu, p & 0xffu);
      return 0;
    }
    case Request::None:
      break;
  }
  return 1;
}

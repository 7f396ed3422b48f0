// Watches what is on the screen: grabs the whole root window again and again
// (through shared memory when the server offers it) and, each time the picture
// differs from the one before, prints
//   <epoch ms> <width> <height> <thumbnail as hex>
// where the thumbnail holds one grey level per 8 × 8 block of the screen. The
// start-up benchmark reads it to tell when a program's window stops changing.
// Prints "ready" once the first picture is printed; runs until killed or until
// its standard input closes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 8;
constexpr int kPauseMs = 4;  // between grabs, so that the server keeps serving the programs

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One grey level per block: the mean of the blocks' pixels' green and red and blue.
std::string thumbnail(const XImage& image) {
  const int columns = (image.width + kBlock - 1) / kBlock;
  const int rows = (image.height + kBlock - 1) / kBlock;
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(columns) * rows, 0);
  std::vector<std::uint32_t> counts(sums.size(), 0);
  for (int y = 0; y < image.height; ++y) {
    const auto* line = reinterpret_cast<const std::uint8_t*>(image.data) +
                       static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* pixel = line + static_cast<std::ptrdiff_t>(x) * 4;  // 24/32-bit only
      const std::size_t cell = static_cast<std::size_t>(y / kBlock) * columns + x / kBlock;
      sums[cell] += (pixel[0] + pixel[1] + pixel[2]) / 3;
      counts[cell] += 1;
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(sums.size() * 2);
  for (std::size_t i = 0; i < sums.size(); ++i) {
    const unsigned grey = sums[i] / counts[i];
    text.push_back(kHex[grey >> 4]);
    text.push_back(kHex[grey & 15]);
  }
  return text;
}

bool input_closed() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, 0) <= 0) return false;
  char buf[64];
  return read(STDIN_FILENO, buf, sizeof buf) <= 0;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "frame_watch: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  if (DefaultDepth(display, screen) < 24) {
    std::fprintf(stderr, "frame_watch: needs a screen of 24 or 32 bits\n");
    return 1;
  }
  XShmSegmentInfo segment{};
  XImage* shared = nullptr;
  if (XShmQueryExtension(display)) {
    shared = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                             ZPixmap, nullptr, &segment, width, height);
    if (shared != nullptr) {
      segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(shared->bytes_per_line) * height,
                             IPC_CREAT | 0600);
      segment.shmaddr = shared->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
      segment.readOnly = False;
      if (!XShmAttach(display, &segment)) {
        XDestroyImage(shared);
        shared = nullptr;
      }
      XSync(display, False);
      shmctl(segment.shmid, IPC_RMID, nullptr);  // freed once both sides let go of it
    }
  }
  std::vector<char> previous;
  bool announced = false;
  while (!input_closed()) {
    XImage* image = shared;
    if (shared != nullptr) {
      if (!XShmGetImage(display, root, shared, 0, 0, AllPlanes)) image = nullptr;
    } else {
      image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
    }
    const long long at = now_ms();
    if (image != nullptr) {
      const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) * image->height;
      if (previous.size() != size || std::memcmp(previous.data(), image->data, size) != 0) {
        previous.assign(image->data, image->data + size);
        std::printf("%lld %d %d %s\n", at, image->width, image->height, thumbnail(*image).c_str());
        if (!announced) std::printf("ready\n");
        announced = true;
        std::fflush(stdout);
      }
      if (image != shared) XDestroyImage(image);
    }
    usleep(kPauseMs * 1000);
  }
  if (shared != nullptr) {
    XShmDetach(display, &segment);
    shmdt(segment.shmaddr);
    XDestroyImage(shared);
  }
  XCloseDisplay(display);
  return 0;
}

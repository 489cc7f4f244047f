// A small X client for the desktop tests and the benchmark, for what xdotool
// cannot do here: close a window as a window manager's close button does
// (WM_DELETE_WINDOW; xdotool only destroys it), wait for a window by its exact
// name and size with a fine poll (xdotool search --sync polls twice a second),
// and look for a colour in a part of a window.
//
//   xwin wait [--name TEXT] [--size WxH] [--timeout MS]
//       Waits for a mapped top-level window, not a popup, with that exact
//       name (UTF-8) and size. Prints "ID SECONDS": the window and the
//       CLOCK_REALTIME time it was seen. Status 1 after the timeout (default
//       20000 ms, as for every wait here).
//   xwin gone ID [--timeout MS]
//       Waits until the window is no longer mapped (or no longer exists).
//   xwin close ID
//       Asks the window to close (WM_PROTOCOLS / WM_DELETE_WINDOW).
//   xwin name ID
//       Prints the window's name.
//   xwin colour ID RRGGBB X Y W H [--above N] [--timeout MS]
//       Prints "COUNT SECONDS PERIOD": how many pixels of the rectangle have
//       exactly that colour, when it was read, and the mean time from one read
//       to the next in ms. With --above, reads until the count is above N
//       (status 1 after the timeout).
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const long kPollNs = 2 * 1000 * 1000;

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double monotonic_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void pause_poll(void) {
  struct timespec t = {0, kPollNs};
  nanosleep(&t, NULL);
}

static int usage(void) {
  fprintf(stderr,
          "usage: xwin wait [--name TEXT] [--size WxH] [--timeout MS]\n"
          "       xwin gone ID [--timeout MS] | xwin close ID | xwin name ID\n"
          "       xwin colour ID RRGGBB X Y W H [--above N] [--timeout MS]\n");
  return 2;
}

// A window that went away between listing and asking gives BadWindow; that is
// an ordinary outcome here, not a reason to stop.
static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

// The UTF-8 name (_NET_WM_NAME), else the ICCCM name. The caller frees it.
static char* window_name(Display* display, Window window) {
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, window, net_name, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data != NULL && type == utf8) {
    char* name = strndup((const char*)data, count);
    XFree(data);
    return name;
  }
  if (data) XFree(data);
  char* plain = NULL;
  if (XFetchName(display, window, &plain) && plain) {
    char* name = strdup(plain);
    XFree(plain);
    return name;
  }
  return NULL;
}

static int find_window(Display* display, const char* name, int width, int height, Window* found) {
  Window root_back, parent, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_back, &parent, &children, &count)) return 0;
  int hit = 0;
  for (unsigned int i = count; i-- > 0 && !hit;) {  // topmost first
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    // Popups (menus, completion lists) are not windows of their own.
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    if (width > 0 && (attributes.width != width || attributes.height != height)) continue;
    if (name) {
      char* actual = window_name(display, children[i]);
      hit = actual && strcmp(actual, name) == 0;
      free(actual);
    } else {
      hit = 1;
    }
    if (hit) *found = children[i];
  }
  if (children) XFree(children);
  return hit;
}

static int parse_options(int argc, char** argv, int from, double* timeout_ms, long* above) {
  for (int i = from; i < argc; i++) {
    if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) *timeout_ms = atof(argv[++i]);
    else if (above && strcmp(argv[i], "--above") == 0 && i + 1 < argc) *above = atol(argv[++i]);
    else return 0;
  }
  return 1;
}

static int cmd_wait(Display* display, int argc, char** argv) {
  const char* name = NULL;
  int width = 0, height = 0;
  double timeout_ms = 20000;
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--name") == 0 && i + 1 < argc) name = argv[++i];
    else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (sscanf(argv[++i], "%dx%d", &width, &height) != 2) return usage();
    } else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout_ms = atof(argv[++i]);
    else return usage();
  }
  const double deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    Window window;
    if (find_window(display, name, width, height, &window)) {
      printf("%lu %.6f\n", (unsigned long)window, now_seconds());
      return 0;
    }
    if (monotonic_ms() > deadline) {
      fprintf(stderr, "xwin: no window%s%s%s after %.0f ms\n", name ? " named \"" : "", name ? name : "",
              name ? "\"" : "", timeout_ms);
      return 1;
    }
    pause_poll();
  }
}

static int cmd_gone(Display* display, int argc, char** argv) {
  Window window = strtoul(argv[2], NULL, 0);
  double timeout_ms = 20000;
  if (!parse_options(argc, argv, 3, &timeout_ms, NULL)) return usage();
  const double deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return 0;
    if (monotonic_ms() > deadline) {
      fprintf(stderr, "xwin: window %lu still shown after %.0f ms\n", (unsigned long)window, timeout_ms);
      return 1;
    }
    pause_poll();
  }
}

static int cmd_close(Display* display, Window window) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(display, window, False, NoEventMask, &event)) return 1;
  XSync(display, False);
  return 0;
}

// 8 bits a channel, as on the 24-bit screens of the tests.
static unsigned long channel(unsigned long pixel, unsigned long mask) {
  return mask ? (pixel & mask) >> __builtin_ctzl(mask) : 0;
}

static long count_colour(Display* display, Window window, unsigned long rgb, int x, int y, int w, int h) {
  XImage* image = XGetImage(display, window, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  if (!image) return -1;
  long hits = 0;
  for (int row = 0; row < h; row++) {
    for (int col = 0; col < w; col++) {
      unsigned long pixel = XGetPixel(image, col, row);
      unsigned long value = channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
                            channel(pixel, image->blue_mask);
      if (value == rgb) hits++;
    }
  }
  XDestroyImage(image);
  return hits;
}

static int cmd_colour(Display* display, int argc, char** argv) {
  if (argc < 8) return usage();
  Window window = strtoul(argv[2], NULL, 0);
  unsigned long rgb = strtoul(argv[3], NULL, 16);
  int x = atoi(argv[4]), y = atoi(argv[5]), w = atoi(argv[6]), h = atoi(argv[7]);
  double timeout_ms = 20000;
  long above = -1;  // no waiting
  if (w <= 0 || h <= 0 || !parse_options(argc, argv, 8, &timeout_ms, &above)) return usage();
  const double started = monotonic_ms(), deadline = started + timeout_ms;
  for (long reads = 1;; reads++) {
    long hits = count_colour(display, window, rgb, x, y, w, h);
    if (hits < 0) {
      fprintf(stderr, "xwin: cannot read window %lu\n", (unsigned long)window);
      return 1;
    }
    if (hits > above) {
      printf("%ld %.6f %.2f\n", hits, now_seconds(), (monotonic_ms() - started) / (double)reads);
      return 0;
    }
    if (monotonic_ms() > deadline) {
      fprintf(stderr, "xwin: no more than %ld pixels of %06lx after %.0f ms\n", above, rgb, timeout_ms);
      return 1;
    }
    pause_poll();
  }
}

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "xwin: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  int status;
  if (strcmp(argv[1], "wait") == 0) {
    status = cmd_wait(display, argc, argv);
  } else if (strcmp(argv[1], "gone") == 0 && argc >= 3) {
    status = cmd_gone(display, argc, argv);
  } else if (strcmp(argv[1], "close") == 0 && argc == 3) {
    status = cmd_close(display, strtoul(argv[2], NULL, 0));
  } else if (strcmp(argv[1], "name") == 0 && argc == 3) {
    char* name = window_name(display, strtoul(argv[2], NULL, 0));
    status = name ? 0 : 1;
    if (name) printf("%s\n", name);
    free(name);
  } else if (strcmp(argv[1], "colour") == 0) {
    status = cmd_colour(display, argc, argv);
  } else {
    status = usage();
  }
  XCloseDisplay(display);
  return status;
}

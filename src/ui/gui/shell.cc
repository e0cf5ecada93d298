// The window shell: one SDL2 window with an OpenGL 3 context and Dear ImGui, and the event loop
// that draws a frame only when something asks for one.
#include "ui/gui/shell.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <langinfo.h>
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/gtk_dialogs.h"
#include "ui/gui/fonts.h"
#include "ui/gui/gui_log.h"
#include "ui/gui/metrics.h"
#include "ui/gui/shell_link.h"

// Last: it brings Xlib's macros (None, Bool, Status), which nothing below uses.
#include <SDL_syswm.h>

namespace zalveth::ui::gui {
namespace {

using Clock = std::chrono::steady_clock;

// Animation is paced by our own clock: software OpenGL (Xvfb, remote desktops) has no vsync.
constexpr Clock::duration FRAME_INTERVAL = std::chrono::microseconds(1'000'000 / 60);

// What an input did shows over the frames after it: a popup opens in the next frame, a hovered
// widget lights up once the pointer's position is known.
constexpr int FRAMES_AFTER_INPUT = 3;

// The running loop, as other threads reach it.
struct LoopLink {
  std::mutex mutex;          // guards the two fields below against the loop starting or ending
  Uint32 repaint_event = 0;  // 0 while no loop runs
  unsigned long x11_window = 0;
  std::atomic<bool> repaint_pending{false};  // a repaint event is queued and not yet taken
  std::atomic<long> frames{0};               // counted by the loop thread, read by any thread
};

LoopLink& loop_link() {
  static LoopLink link;
  return link;
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

std::string sdl_failure(std::string_view what) { return std::string(what) + ": " + SDL_GetError(); }

// SDL hands the title to X11 in the encoding of the character type locale, which is plain ASCII
// until someone sets it; a title beyond ASCII needs a UTF-8 one. An ASCII title keeps that
// default, which gives WM_NAME its plain STRING form that every X11 tool reads.
void prepare_ctype_for(std::string_view title) {
  if (std::ranges::all_of(title, [](unsigned char c) { return c < 0x80; })) return;
  const char* set = std::setlocale(LC_CTYPE, "");
  if (set == nullptr || std::string_view(nl_langinfo(CODESET)) != "UTF-8")
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::expected<void, std::string> set_icon(SDL_Window* window, std::string_view png) {
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                          static_cast<int>(png.size()), &width, &height, &channels, 4);
  if (pixels == nullptr)
    return std::unexpected(std::string("The window icon does not decode: ") + stbi_failure_reason());
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    stbi_image_free(pixels);
    return std::unexpected(sdl_failure("Cannot make the window icon"));
  }
  SDL_SetWindowIcon(window, surface);  // copies the pixels
  SDL_FreeSurface(surface);
  stbi_image_free(pixels);
  return {};
}

unsigned long x11_window_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<unsigned long>(info.info.x11.window);
}

// Everything the window holds, released in reverse order however far the start got.
class Session {
 public:
  ~Session() {
    {
      LoopLink& link = loop_link();
      std::lock_guard lock(link.mutex);
      link.repaint_event = 0;
      link.x11_window = 0;
    }
    if (opengl_backend_) ImGui_ImplOpenGL3_Shutdown();
    if (sdl_backend_) ImGui_ImplSDL2_Shutdown();
    if (imgui_ != nullptr) ImGui::DestroyContext(imgui_);
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (sdl_) SDL_Quit();
  }

  std::expected<void, std::string> open(const WindowOptions& options) {
    // An installer should not keep the screen saver away, which SDL does by default.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
      return std::unexpected(sdl_failure("Cannot start SDL's video subsystem"));
    sdl_ = true;
    // Without a display SDL falls back to drivers that draw nowhere and would run for ever.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string_view name = driver != nullptr ? driver : "none";
    if (name != "x11" && name != "wayland") {
      return std::unexpected(
          "No X11 or Wayland display is available (SDL video driver: " + std::string(name) + ")");
    }

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               options.width, options.height, flags);
    if (window_ == nullptr) return std::unexpected(sdl_failure("Cannot open the window"));
    if (auto icon = set_icon(window_, options.icon_png); !icon) return icon;

    context_ = SDL_GL_CreateContext(window_);
    if (context_ == nullptr) return std::unexpected(sdl_failure("Cannot create an OpenGL 3.0 context"));
    SDL_GL_MakeCurrent(window_, context_);
    SDL_GL_SetSwapInterval(1);  // where there is vsync, frames wait for it

    IMGUI_CHECKVERSION();
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is remembered between runs
    io.LogFilename = nullptr;
    set_up_context(platform::prefers_dark_theme());

    if (!ImGui_ImplSDL2_InitForOpenGL(window_, context_))
      return std::unexpected(std::string("Cannot start ImGui's SDL backend"));
    sdl_backend_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 130"))
      return std::unexpected(std::string("Cannot start ImGui's OpenGL 3 backend"));
    opengl_backend_ = true;

    repaint_event_ = SDL_RegisterEvents(1);
    if (repaint_event_ == static_cast<Uint32>(-1))
      return std::unexpected(sdl_failure("Cannot register the repaint event"));
    LoopLink& link = loop_link();
    std::lock_guard lock(link.mutex);
    link.repaint_event = repaint_event_;
    link.x11_window = x11_window_of(window_);
    link.repaint_pending.store(false);
    link.frames.store(0);
    return {};
  }

  // After the app creator has added its fonts: builds the atlas and hands it to OpenGL.
  std::expected<void, std::string> build_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    if (io.Fonts->Fonts.empty()) {
      ImFontConfig config;
      config.SizePixels = pt(BODY_FONT_POINTS);
      io.Fonts->AddFontDefault(&config);
    }
    if (!ImGui_ImplOpenGL3_CreateDeviceObjects())
      return std::unexpected(std::string("Cannot build the font texture"));
    gui_logger().debug("Font atlas of {} x {} pixels", io.Fonts->TexWidth, io.Fonts->TexHeight);
    // The texture lives in OpenGL now; the font files and the atlas's pixels are not needed again.
    io.Fonts->ClearTexData();
    io.Fonts->ClearInputData();
    return {};
  }

  void draw(App& app) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    app.update();
    ImGui::Render();
    const ImGuiIO& io = ImGui::GetIO();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
               static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
    const ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(background.x, background.y, background.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window_);
  }

  std::expected<void, std::string> run(App& app, Clock::time_point started);

 private:
  // Handles one event; true when it must be seen by a frame before the next event is taken.
  bool handle(const SDL_Event& event, int& owed, bool& quit);

  bool sdl_ = false;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  bool sdl_backend_ = false;
  bool opengl_backend_ = false;
  Uint32 repaint_event_ = 0;
};

bool Session::handle(const SDL_Event& event, int& owed, bool& quit) {
  if (event.type == SDL_QUIT ||
      (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
       event.window.windowID == SDL_GetWindowID(window_))) {
    quit = true;
    return false;
  }
  if (event.type == repaint_event_) {
    // Taken before the frame, so that a request made while it is drawn queues a new event.
    loop_link().repaint_pending.store(false);
    owed = std::max(owed, 1);
    return false;
  }
  ImGui_ImplSDL2_ProcessEvent(&event);
  owed = std::max(owed, FRAMES_AFTER_INPUT);
  // ImGui 1.86 reads keys as states, not as a queue: a key's press and its release must reach
  // it in different frames, or the key is lost.
  return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
}

std::expected<void, std::string> Session::run(App& app, Clock::time_point started) {
  int owed = 1;  // the first frame
  bool quit = false;
  bool edge = false;  // an event waits to be seen by a frame before the next is taken
  Clock::time_point last_frame{};
  bool first = true;
  while (true) {
    if (!edge) {
      SDL_Event event;
      bool have = false;
      if (owed > 0) {
        const Clock::duration wait = last_frame + FRAME_INTERVAL - Clock::now();
        const int ms = static_cast<int>(std::ceil(std::max(0.0, milliseconds(wait))));
        have = (ms > 0 ? SDL_WaitEventTimeout(&event, ms) : SDL_PollEvent(&event)) == 1;
      } else {
        // Nothing to draw: block until an input or a repaint request arrives.
        if (SDL_WaitEvent(&event) == 0)
          return std::unexpected(sdl_failure("Waiting for window events failed"));
        have = true;
      }
      while (have && !quit) {
        edge = handle(event, owed, quit);
        if (edge) break;
        have = SDL_PollEvent(&event) == 1;
      }
    }
    if (quit) return {};
    if (owed == 0) continue;
    const Clock::time_point due = last_frame + FRAME_INTERVAL;
    if (Clock::now() < due) {
      if (!edge) continue;  // go on taking events until the frame is due
      std::this_thread::sleep_until(due);
    }
    last_frame = Clock::now();
    draw(app);
    loop_link().frames.fetch_add(1);
    --owed;
    edge = false;
    if (first) {
      first = false;
      gui_logger().debug("First frame drawn {:.1f} ms after the shell started",
                         milliseconds(Clock::now() - started));
    }
  }
}

}  // namespace

void set_up_context(bool dark) {
  // A blinking caret would need a frame twice a second while a text box has focus; a steady one
  // needs none.
  ImGui::GetIO().ConfigInputTextCursorBlink = false;
  if (dark) {
    ImGui::StyleColorsDark();
  } else {
    ImGui::StyleColorsLight();
  }
  // Sizes 1.5 times the toolkit's; the fonts are built at that size too (font_loader).
  ImGui::GetStyle().ScaleAllSizes(ZOOM);
}

void shell_link::request_repaint() {
  LoopLink& link = loop_link();
  if (link.repaint_pending.exchange(true)) return;  // one is queued already
  std::lock_guard lock(link.mutex);
  if (link.repaint_event == 0) {
    link.repaint_pending.store(false);
    return;
  }
  SDL_Event event{};
  event.type = link.repaint_event;
  if (SDL_PushEvent(&event) != 1) link.repaint_pending.store(false);
}

long shell_link::frames_drawn() { return loop_link().frames.load(); }

unsigned long shell_link::x11_window() {
  LoopLink& link = loop_link();
  std::lock_guard lock(link.mutex);
  return link.x11_window;
}

std::expected<void, std::string> run_window(const WindowOptions& options, App app,
                                            const AppCreator& creator) {
  const Clock::time_point started = Clock::now();
  prepare_ctype_for(options.title);
  std::expected<void, std::string> ran;
  {
    Session session;
    if (auto opened = session.open(options); !opened) return opened;
    const Clock::time_point opened = Clock::now();
    gui_logger().debug("Window and OpenGL context created in {:.1f} ms", milliseconds(opened - started));
    if (creator) creator(app);
    if (auto built = session.build_fonts(); !built) return built;
    gui_logger().debug("Fonts built in {:.1f} ms", milliseconds(Clock::now() - opened));
    ran = session.run(app, started);
  }
  // Dialogs and choosers still open would keep their tasks, and so the program, waiting after the
  // window has gone.
  if (ran) platform::dismiss_open_dialogs();
  return ran;
}

}  // namespace zalveth::ui::gui

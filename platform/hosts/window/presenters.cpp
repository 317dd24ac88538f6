// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/hosts/window/presenters.h"

#include <algorithm>
#include <vector>

#include "platform/render/render.h"
#include "platform/render/scaled_lines.h"
#include "platform/render/sharp_scaler.h"
#include "platform/hosts/window/display_selection.h"
#include "platform/hosts/window/sdl_support.h"
#include "platform/hosts/window/x11_display.h"

namespace {

// The window's own image. The scaled lines keep between frames; only rows that take a changed
// line are written, and only the columns that changed are sent to the display. On a local X
// server the picture goes from memory shared with it, which the server says it has taken (no
// round trip a frame); with whole rows to a line that memory is a ring of rows.
class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}

  bool refit() override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || (surface->w == surface_w_ && surface->h == surface_h_)) return false;
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const PictureRect fit = fit_4_3(surface_w_, surface_h_);
    dst_ = {fit.x, fit.y, fit.w, fit.h};
    const SDL_PixelFormat& f = *surface->format;
    scaled_.resize(dst_.w, dst_.h, {f.Rshift, f.Gshift, f.Bshift});
    fresh_ = true;
    ring_.reset();
    ring_tried_ = false;
    return true;
  }

  bool render(const DisplayState& d, std::uint64_t frame_number) override {
    return frames_.render(d, frame_number, scaled_);
  }

  void present() override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->w != surface_w_ || surface->h != surface_h_) return;
    const bool all = fresh_ || lost_ || x11::take_lost_copy();
    // With whole rows to a line the picture goes through a ring of rows shared with the
    // server: a scroll writes only the rows that come into view, and the server takes the
    // picture from the ring's new origin, which costs it less than moving the window's rows.
    if (!ring_tried_) {
      ring_tried_ = true;
      whole_rows_ = dst_.h % Frame::HEIGHT == 0;
      ring_ = x11::SharedImage::make(dst_.w, whole_rows_ ? 2 * dst_.h : dst_.h);
    }
    if (ring_) {
      present_shared(surface, all);
      return;
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* origin = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                    std::ptrdiff_t(dst_.y) * surface->pitch) +
                   dst_.x;
    // Where the server can move the window's rows, a scroll sends only the rows that come into
    // view; the image then holds only what was sent, so a full send rewrites it whole.
    ScaledLines::Move move;
    const std::ptrdiff_t pitch = surface->pitch / 4;
    const auto& written =
        all || !x11::can_copy_rows() ? scaled_.copy_to(origin, pitch, all) : scaled_.copy_moving(origin, pitch, move);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (all) {
      SDL_UpdateWindowSurface(window_);
      lost_ = false;
    } else {
      if (move.count > 0) x11::copy_rows(dst_.x, dst_.y + move.from, dst_.y + move.to, dst_.w, move.count);
      rects_.clear();
      for (const auto& run : written) rects_.push_back({dst_.x + run.x, dst_.y + run.first, run.width, run.count});
      if (!rects_.empty()) SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
      else if (move.count > 0) x11::flush();
    }
    fresh_ = false;
  }

  void resized() override { surface_w_ = -1; }  // clear the bars anew
  void lost() override { lost_ = true; }

 private:
  void present_shared(SDL_Surface* surface, bool all) {
    if (all) {
      // The bars beside or above and below the picture come from the window's own image.
      bars_.clear();
      if (dst_.x > 0) {
        bars_.push_back({0, 0, dst_.x, surface->h});
        bars_.push_back({dst_.x + dst_.w, 0, surface->w - dst_.x - dst_.w, surface->h});
      }
      if (dst_.y > 0) {
        bars_.push_back({0, 0, surface->w, dst_.y});
        bars_.push_back({0, dst_.y + dst_.h, surface->w, surface->h - dst_.y - dst_.h});
      }
      if (!bars_.empty()) SDL_UpdateWindowSurfaceRects(window_, bars_.data(), int(bars_.size()));
    }
    ring_->sync();  // the server has taken the previous frame's rows
    bool moved = false;
    const auto& written = whole_rows_ ? scaled_.copy_to_ring(ring_->pixels(), ring_->pitch(), all, origin_, moved)
                                      : scaled_.copy_to(ring_->pixels(), ring_->pitch(), all);
    if (all || moved) {
      ring_->put(origin_, dst_.h, dst_.x, dst_.y);
    } else {
      for (const auto& run : written)
        ring_->put(origin_ + run.first, run.count, dst_.x, dst_.y + run.first, run.x, run.width);
    }
    x11::flush();
    fresh_ = lost_ = false;
  }

  SDL_Window* window_;
  int surface_w_ = -1, surface_h_ = -1;
  SDL_Rect dst_{};
  bool fresh_ = false, lost_ = false;
  FrameRenderer frames_;
  ScaledLines scaled_;
  std::vector<SDL_Rect> rects_, bars_;
  std::unique_ptr<x11::SharedImage> ring_;
  bool ring_tried_ = false, whole_rows_ = false;
  int origin_ = 0;
};

// The GPU scales: the scan-out is enlarged by whole pixels into a texture at least as large as
// the picture, which is then drawn smoothly at the picture's size, so that only the edge of
// each pixel is blended.
class TexturePresenter final : public Presenter {
 public:
  explicit TexturePresenter(RendererPtr renderer) : renderer_(std::move(renderer)) {
    texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, Frame::WIDTH,
                                     Frame::HEIGHT));
    if (!texture_) sdl_fail("cannot create the picture");
    SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
  }
  ~TexturePresenter() override {
    enlarged_.reset();
    texture_.reset();
  }

  bool render(const DisplayState& d, std::uint64_t frame_number) override {
    return frames_.render(d, frame_number, shown_);
  }

  void present() override {
    SDL_UpdateTexture(texture_.get(), nullptr, shown_.pixels.data(), Frame::WIDTH * 4);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    const PictureRect fit = fit_4_3(w, h);
    const SDL_Rect dst{fit.x, fit.y, fit.w, fit.h};
    SDL_Texture* picture = enlarged(fit.w, fit.h);
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    SDL_RenderCopy(renderer_.get(), picture ? picture : texture_.get(), nullptr, &dst);
    SDL_RenderPresent(renderer_.get());
  }

 private:
  // The scan-out enlarged by whole factors for a picture of w x h; null where the renderer has
  // no target textures (then the scan-out is drawn directly).
  SDL_Texture* enlarged(int w, int h) {
    const int kx = std::max(1, (w + Frame::WIDTH - 1) / Frame::WIDTH),
              ky = std::max(1, (h + Frame::HEIGHT - 1) / Frame::HEIGHT);
    if (!enlarged_ || kx != enlarged_kx_ || ky != enlarged_ky_) {
      enlarged_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                        Frame::WIDTH * kx, Frame::HEIGHT * ky));
      enlarged_kx_ = kx;
      enlarged_ky_ = ky;
      if (enlarged_) SDL_SetTextureScaleMode(enlarged_.get(), SDL_ScaleModeLinear);
    }
    if (!enlarged_ || SDL_SetRenderTarget(renderer_.get(), enlarged_.get()) != 0) return nullptr;
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
    SDL_SetRenderTarget(renderer_.get(), nullptr);
    return enlarged_.get();
  }

  RendererPtr renderer_;
  TexturePtr texture_, enlarged_;
  int enlarged_kx_ = 0, enlarged_ky_ = 0;
  FrameRenderer frames_;
  Frame shown_;
};

}  // namespace

std::unique_ptr<Presenter> make_presenter(SDL_Window* window) {
  RendererPtr renderer;
  if (wants_gpu(window)) {
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC));
    if (renderer && !renderer_named() && rasterizes_in_software(renderer.get())) renderer.reset();
  }
  if (!renderer) {
    // The window's own image, which the display server takes in changed rows.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface && surface->format->BytesPerPixel == 4) return std::make_unique<SurfacePresenter>(window);
    renderer.reset(SDL_CreateRenderer(window, -1, 0));
    if (!renderer) sdl_fail("cannot draw in the window");
  }
  return std::make_unique<TexturePresenter>(std::move(renderer));
}

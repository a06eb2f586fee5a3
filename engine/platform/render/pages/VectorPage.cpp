// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/pages/VectorPage.h"

#include <exception>
#include <functional>
#include <string>
#include <system_error>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/Interpreter.h"
#include "engine/platform/render/pages/VectorDevice.h"
#include "engine/platform/thread/AutoResetEvent.h"
#include "engine/platform/thread/Thread.h"

namespace pexolt::render::pages {
namespace {

// Runs `work` on a thread with the engine's stack (the walk recurses as deep
// as markup nests) and waits for it; on this thread when the system gives no
// thread. `work` must not throw.
void RunWithEngineStack(const std::function<void()>& work) {
  thread::AutoResetEvent done;
  thread::Thread helper([&] {
    work();
    done.Set();
  });
  try {
    helper.Start();
  } catch (const std::system_error&) {
    work();
    return;
  }
  done.WaitOne();
}

}  // namespace

void DrawFixedPageVector(const xps::FixedPage& page, const PartReader& parts, cairo_t* cr,
                         const Matrix& pageToSurface, double surfaceWidth, double surfaceHeight,
                         const RenderLimits& limits) {
  const xml::Element& root = page.Root();
  if (!IsXps(root, "FixedPage")) throw RenderError(page.Uri().str() + ": the root element is not a FixedPage");
  CheckMustUnderstand(root);
  std::exception_ptr failure;
  RunWithEngineStack([&] {
    try {
      interp::PageContext context(parts, page.Uri(), limits);
      context.page = DeviceRect{0, 0, surfaceWidth, surfaceHeight};
      VectorFonts fonts;
      cairo_save(cr);
      {
        VectorDevice device(cr, fonts);
        const interp::DrawTarget target{device, pageToSurface, 0};
        interp::DrawChildren(context, target, root);
      }
      cairo_restore(cr);
      if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        throw RenderError(std::string("drawing the page failed: ") + cairo_status_to_string(cairo_status(cr)));
      }
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace pexolt::render::pages

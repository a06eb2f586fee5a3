#include "engine/platform/render/pages/VectorPage.h"

#include <pthread.h>

#include <exception>
#include <functional>
#include <string>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/Interpreter.h"
#include "engine/platform/render/pages/VectorDevice.h"

namespace pexolt::render::pages {
namespace {

// The stack of the engine's worker threads: the walk recurses as deep as markup nests.
constexpr size_t kStackSize = 16u << 20;

void* RunWork(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return nullptr;
}

// Runs `work` on a thread with kStackSize of stack and waits for it; on
// this thread when the system gives no thread.
void RunWithLargeStack(std::function<void()> work) {
  pthread_attr_t attributes;
  pthread_t thread{};
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, kStackSize) == 0) {
      started = pthread_create(&thread, &attributes, RunWork, &work) == 0;
    }
    pthread_attr_destroy(&attributes);
  }
  if (started) {
    pthread_join(thread, nullptr);
  } else {
    work();
  }
}

}  // namespace

void DrawFixedPageVector(const xps::FixedPage& page, const PartReader& parts, cairo_t* cr,
                         const Matrix& pageToSurface, double surfaceWidth, double surfaceHeight,
                         const RenderLimits& limits) {
  const xml::Element& root = page.Root();
  if (!IsXps(root, "FixedPage")) throw RenderError(page.Uri().str() + ": the root element is not a FixedPage");
  CheckMustUnderstand(root);
  std::exception_ptr failure;
  RunWithLargeStack([&] {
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

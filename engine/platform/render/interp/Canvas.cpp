// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/interp/Interpreter.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/render/interp/Transforms.h"

namespace pexolt::render::interp {
namespace {

// Restores the device's anti-aliasing when the subtree that changed it ends.
class AntialiasScope {
 public:
  // The old setting is saved before it is changed. The scope can only switch anti-aliasing off, so
  // a canvas without the Aliased mode inside an aliased one keeps the outer setting.
  AntialiasScope(Device& device, bool aliased) : device_(device), before_(device.Antialias()) {
    if (aliased) device_.SetAntialias(false);
  }
  ~AntialiasScope() { device_.SetAntialias(before_); }
  AntialiasScope(const AntialiasScope&) = delete;
  AntialiasScope& operator=(const AntialiasScope&) = delete;

 private:
  Device& device_;
  bool before_;
};

bool IsAliased(const xml::Element& canvas) {
  const std::optional<std::string_view> mode = Attribute(canvas, "RenderOptions.EdgeMode");
  return mode && TrimBlanks(*mode) == "Aliased";
}

}  // namespace

void DrawCanvas(PageContext& context, const DrawTarget& target, const xml::Element& canvas) {
  NestingGuard nesting(context);
  context.resources.CheckDictionary(canvas);
  // The canvas's own transform applies first, then the one inherited from the target. Clip,
  // opacity and children below all receive this combined matrix.
  const Matrix ctm = ReadTransformProperty(canvas, "RenderTransform", context.resources).Then(target.ctm);
  const AntialiasScope antialias(target.device, IsAliased(canvas));
  const ClipScope clip(context, target.device, canvas, ctm);
  OpacityScope opacity(context, target, canvas, ctm, /*singlePaint=*/false, std::nullopt, nullptr);
  // Leaving here skips the children and Finish, yet the scopes above still unwind in reverse
  // order, so the device gets its anti-aliasing setting back.
  if (opacity.Invisible()) return;
  DrawChildren(context, DrawTarget{target.device, ctm, target.visualDepth}, canvas);
  opacity.Finish();
}

}  // namespace pexolt::render::interp

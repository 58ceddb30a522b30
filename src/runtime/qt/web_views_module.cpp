// The web views module's entry: the views and engines of web_view.cpp, whose
// run-time symbols resolve against the program that loads or links the module.
#include "runtime/qt/web_views_module.h"

#include "runtime/qt/web_view.h"

namespace {

QWidget* make_view(QWidget* parent, rt::Unit&) {
  return new rt::qt::WebView(
      parent, [](platform::Poster post) { return std::make_unique<platform::MediaPlayer>(std::move(post)); });
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const rt::qt::WebViewsModule* zolva_web_views_module() {
  static const rt::qt::WebViewsModule module{make_view, rt::qt::make_web_view_engine};
  return &module;
}

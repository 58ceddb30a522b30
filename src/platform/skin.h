#pragma once
#include <string>
namespace platform {
// Skin kit: reads a style sheet from the skin file when present and hands it to
// the view (set_skin_sink). Result 1 when applied, 0 otherwise; callers ignore it.
int SkinH_Attach_Ex(const std::string& skin_file, const std::string& skin_password);
void set_skin_sink(void (*sink)(const std::string& style_sheet));
}  // namespace platform

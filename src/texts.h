// The console texts, exactly as the tool shows them.
#pragma once

#include <string_view>

namespace mdimage::texts {

inline constexpr std::string_view banner =
    "————————  说明  ————————\n"
    "本程序用于将图片转换为可以直接插入到markdown文档中的base64代码，并复制到剪贴板\n"
    "不建议转换过大的图片（超过300KB），否则可能导致编辑器卡顿\n"
    "————————————————————";
inline constexpr std::string_view prompt = "请将待处理的图片拖拽到此处并回车确认";
inline constexpr std::string_view openFailed = "文件打开失败";
inline constexpr std::string_view copied = "已复制到剪贴板";
inline constexpr std::string_view copyFailed = "复制到剪贴板失败";

static_assert(banner.size() == 314);

}  // namespace mdimage::texts

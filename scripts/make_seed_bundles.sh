#!/usr/bin/env bash
# Remakes the application bundles of the seeded machine (seed/machine/disk), a Mac set to
# Simplified Chinese, with the tools a Mac developer's files come from: icons drawn to PNG by
# ffmpeg and packed by png2icns, Info.plist files written as XML and, for some, turned binary by
# plistutil, strings files as text in UTF-8 or UTF-16 or compiled. The system's generic
# application icon is drawn the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
disk=seed/machine/disk
font=/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$disk"

# A rounded square with a two-colour gradient and one white glyph, at `side` pixels.
draw_png() {  # side c0 c1 glyph out
  local s=$1 half inset radius
  half=$(echo "$s" | awk '{print ($1-1)/2}')
  inset=$(echo "$s" | awk '{print $1*0.27}')
  radius=$(echo "$s" | awk '{print $1*0.2}')
  ffmpeg -hide_banner -loglevel error -y -f lavfi \
    -i "gradients=s=${s}x${s}:c0=$2:c1=$3:x0=0:y0=0:x1=$s:y1=$s:nb_colors=2,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(gt(hypot(max(abs(X-$half)-$inset,0),max(abs(Y-$half)-$inset,0)),$radius),0,255)',drawtext=fontfile=$font:text='$4':fontsize=$((s / 2)):fontcolor=white:x=(w-text_w)/2:y=(h-text_h)/2-$((s / 25))" \
    -frames:v 1 "$5"
}

# Converts the XML property list `file` to the binary form in place.
to_binary() {
  plistutil -i "$1" -o "$1.bin" -f bin
  mv "$1.bin" "$1"
}

# The text of a strings file naming the bundle `$1` in Chinese, as translators write it.
strings_text() {
  printf '/* 应用在简体中文系统中的名称 */\n"CFBundleDisplayName" = "%s";\n// 菜单栏中的名称\n"CFBundleName" = "%s";\n' "$1" "$1"
}

# Writes the localised name `zh` to `file` in one of the forms bundles ship: bin and xml
# (property lists), utf16le and utf16be (text with a byte-order mark, as Xcode copies it), utf8,
# utf8bom.
write_strings() {  # file zh form
  local file=$1 zh=$2 form=$3
  mkdir -p "$(dirname "$file")"
  case $form in
    bin | xml)
      cat >"$file" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleDisplayName</key>
	<string>$zh</string>
</dict>
</plist>
PLIST
      if [[ $form == bin ]]; then to_binary "$file"; fi ;;
    utf16le) { printf '\xff\xfe'; strings_text "$zh" | iconv -f UTF-8 -t UTF-16LE; } >"$file" ;;
    utf16be) { printf '\xfe\xff'; strings_text "$zh" | iconv -f UTF-8 -t UTF-16BE; } >"$file" ;;
    utf8) strings_text "$zh" >"$file" ;;
    utf8bom) { printf '\xef\xbb\xbf'; strings_text "$zh"; } >"$file" ;;
  esac
}

# Info.plist of a bundle. `icon_key` is CFBundleIconFile, or CFBundleIconName for an icon that
# lives only in an asset catalogue.
write_info() {  # file name id icon_key icon form
  cat >"$1" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>$2</string>
	<key>CFBundleIdentifier</key>
	<string>$3</string>
	<key>CFBundleName</key>
	<string>$2</string>
	<key>$4</key>
	<string>$5</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
	<key>CFBundleShortVersionString</key>
	<string>1.0</string>
</dict>
</plist>
PLIST
  if [[ $6 == bin ]]; then to_binary "$1"; fi
}

# Packs the drawing of a glyph as an .icns family of 128, 32 and 16 pixels.
make_icns() {  # out c0 c1 glyph
  draw_png 128 "$2" "$3" "$4" "$work/128.png"
  ffmpeg -hide_banner -loglevel error -y -i "$work/128.png" -vf scale=32:32 "$work/32.png"
  ffmpeg -hide_banner -loglevel error -y -i "$work/128.png" -vf scale=16:16 "$work/16.png"
  png2icns "$1" "$work/128.png" "$work/32.png" "$work/16.png" >/dev/null
}

# bundle path | identifier | CFBundleName ("-": the file name) | Chinese name and the
# localisation folder and form of its strings file ("" when none) | glyph | colours |
# Info.plist form | icon kind: icns, png, or car (only in an asset catalogue, so the system
# shows its generic application icon).
make_bundle() {
  local path=$1 id=$2 name=$3 zh=$4 lproj=$5 strings=$6 glyph=$7 c0=$8 c1=$9 form=${10} kind=${11}
  local app=$disk$path res icon_key=CFBundleIconFile icon_file=AppIcon
  res=$app/Contents/Resources
  [[ $name == - ]] && name=$(basename "$path" .app)
  mkdir -p "$app/Contents/MacOS" "$res"
  : >"$app/Contents/MacOS/$name"
  case $kind in
    png)
      icon_file=AppIcon.png
      draw_png 256 "$c0" "$c1" "$glyph" "$res/$icon_file" ;;
    car)
      icon_key=CFBundleIconName
      printf 'BOMStore' >"$res/Assets.car" ;;
    *) make_icns "$res/AppIcon.icns" "$c0" "$c1" "$glyph" ;;
  esac
  write_info "$app/Contents/Info.plist" "$name" "$id" "$icon_key" "$icon_file" "$form"
  if [[ -n $zh ]]; then write_strings "$res/$lproj/InfoPlist.strings" "$zh" "$strings"; fi
}

# The system's icon for an application without one of its own.
generic=$disk/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources
mkdir -p "$generic"
make_icns "$generic/GenericApplicationIcon.icns" 0xe8ebf0 0x9aa3b0 "A"

# Third-party bundles carry their Chinese names in zh-Hans.lproj or the older zh_CN.lproj, in
# every form their build tools leave; Apple's own carry them in zh_CN.lproj, compiled.
make_bundle "/Applications/Safari.app" com.apple.Safari - "Safari浏览器" zh_CN.lproj bin "S" 0x5ac8fa 0x0a60d6 bin icns
make_bundle "/Applications/Google Chrome.app" com.google.Chrome - "" "" "" "C" 0xfbbc04 0xea4335 xml icns
make_bundle "/Applications/WeChat.app" com.tencent.xinWeChat - "微信" zh-Hans.lproj utf16le "微" 0x6ee07a 0x07c160 bin icns
make_bundle "/Applications/Visual Studio Code.app" com.microsoft.VSCode - "" "" "" "V" 0x3ea8f5 0x0065a9 xml icns
make_bundle "/Applications/iTerm.app" com.googlecode.iterm2 - "" "" "" ">" 0x4a4a4a 0x111111 xml png
make_bundle "/Applications/NeteaseMusic.app" com.netease.163music - "网易云音乐" zh-Hans.lproj utf8 "云" 0xf25c5c 0xc20c0c bin icns
make_bundle "/Applications/Lark.app" com.electron.lark - "飞书" zh.lproj utf8bom "飞" 0x5b8cff 0x1f3fbf bin icns
make_bundle "/Applications/Thunder.app" com.xunlei.Thunder - "迅雷" zh_CN.lproj utf16be "" "" "" xml car
# Renamed by its user: the file name no longer matches the bundle's own, so it is shown as is.
make_bundle "/Applications/DingTalk Work.app" com.alibaba.DingTalkMac DingTalk "钉钉" zh-Hans.lproj utf16le "钉" 0x4da3ff 0x0a6cff bin icns
make_bundle "/Applications/Adobe Photoshop 2024/Adobe Photoshop 2024.app" com.adobe.Photoshop - "" "" "" "Ps" 0x31a8ff 0x001e36 xml icns
make_bundle "/System/Applications/Notes.app" com.apple.Notes - "备忘录" zh_CN.lproj bin "记" 0xffe17a 0xf2b600 bin icns
make_bundle "/System/Applications/Calendar.app" com.apple.iCal - "日历" zh_CN.lproj bin "17" 0xff6b6b 0xe02020 bin icns
make_bundle "/System/Applications/Music.app" com.apple.Music - "音乐" zh_CN.lproj bin "♪" 0xff6f8a 0xfa2d48 bin icns
make_bundle "/System/Applications/System Settings.app" com.apple.systempreferences - "系统设置" zh_CN.lproj bin "设" 0xa0a0a8 0x5c5c66 bin icns
make_bundle "/System/Applications/Utilities/Terminal.app" com.apple.Terminal - "终端" zh_CN.lproj bin ">_" 0x3a3a3c 0x000000 bin icns
make_bundle "/System/Applications/TextEdit.app" com.apple.TextEdit - "文本编辑" zh_CN.lproj bin "文" 0xb8c2d0 0x5a6472 bin icns
make_bundle "/System/Applications/Preview.app" com.apple.Preview - "预览" zh_CN.lproj xml "预" 0x8fd3ff 0x3a7bd5 bin icns
make_bundle "/System/Library/CoreServices/Finder.app" com.apple.finder - "访达" zh_CN.lproj bin "访" 0x7cc4ff 0x1e88e5 bin icns
make_bundle "/System/Library/CoreServices/Dock.app" com.apple.dock - "程序坞" zh_CN.lproj bin "坞" 0x6b7280 0x1f2937 bin icns
echo "remade $(find "$disk" -name '*.app' -maxdepth 4 | wc -l) bundles in $disk"

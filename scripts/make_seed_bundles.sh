#!/usr/bin/env bash
# Remakes the application bundles of the seeded machine (seed/machine/disk) with the tools a Mac
# developer's files come from: icons drawn to PNG by ffmpeg and packed by png2icns, Info.plist
# files written as XML and, for some, turned binary by plistutil.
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

# bundle path | identifier | Chinese display name | glyph | colours | Info.plist form | icon kind
make_bundle() {
  local path=$1 id=$2 zh=$3 glyph=$4 c0=$5 c1=$6 form=$7 kind=$8
  local app=$disk$path name icon_file
  name=$(basename "$path" .app)
  mkdir -p "$app/Contents/MacOS" "$app/Contents/Resources"
  : >"$app/Contents/MacOS/$name"
  if [[ $kind == png ]]; then
    icon_file=AppIcon.png
    draw_png 256 "$c0" "$c1" "$glyph" "$app/Contents/Resources/$icon_file"
  else
    icon_file=AppIcon
    draw_png 128 "$c0" "$c1" "$glyph" "$work/128.png"
    ffmpeg -hide_banner -loglevel error -y -i "$work/128.png" -vf scale=32:32 "$work/32.png"
    ffmpeg -hide_banner -loglevel error -y -i "$work/128.png" -vf scale=16:16 "$work/16.png"
    png2icns "$app/Contents/Resources/AppIcon.icns" "$work/128.png" "$work/32.png" "$work/16.png" >/dev/null
  fi
  cat >"$app/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>$name</string>
	<key>CFBundleIdentifier</key>
	<string>$id</string>
	<key>CFBundleName</key>
	<string>$name</string>
	<key>CFBundleIconFile</key>
	<string>$icon_file</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
	<key>CFBundleShortVersionString</key>
	<string>1.0</string>
</dict>
</plist>
PLIST
  [[ $form == bin ]] && to_binary "$app/Contents/Info.plist"
  if [[ -n $zh ]]; then
    local strings=$app/Contents/Resources/zh-Hans.lproj/InfoPlist.strings
    mkdir -p "$(dirname "$strings")"
    cat >"$strings" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleDisplayName</key>
	<string>$zh</string>
</dict>
</plist>
PLIST
    to_binary "$strings"
  fi
}

make_bundle "/Applications/Safari.app" com.apple.Safari "" "S" 0x5ac8fa 0x0a60d6 bin icns
make_bundle "/Applications/Google Chrome.app" com.google.Chrome "" "C" 0xfbbc04 0xea4335 xml icns
make_bundle "/Applications/WeChat.app" com.tencent.xinWeChat "微信" "微" 0x6ee07a 0x07c160 bin icns
make_bundle "/Applications/Visual Studio Code.app" com.microsoft.VSCode "" "V" 0x3ea8f5 0x0065a9 xml icns
make_bundle "/Applications/iTerm.app" com.googlecode.iterm2 "" ">" 0x4a4a4a 0x111111 xml png
make_bundle "/Applications/NeteaseMusic.app" com.netease.163music "网易云音乐" "云" 0xf25c5c 0xc20c0c bin icns
make_bundle "/Applications/Lark.app" com.electron.lark "飞书" "飞" 0x5b8cff 0x1f3fbf bin icns
make_bundle "/Applications/Adobe Photoshop 2024/Adobe Photoshop 2024.app" com.adobe.Photoshop "" "Ps" 0x31a8ff 0x001e36 xml icns
make_bundle "/System/Applications/Notes.app" com.apple.Notes "备忘录" "记" 0xffe17a 0xf2b600 bin icns
make_bundle "/System/Applications/Calendar.app" com.apple.iCal "日历" "17" 0xff6b6b 0xe02020 bin icns
make_bundle "/System/Applications/Music.app" com.apple.Music "音乐" "♪" 0xff6f8a 0xfa2d48 bin icns
make_bundle "/System/Applications/System Settings.app" com.apple.systempreferences "系统设置" "设" 0xa0a0a8 0x5c5c66 bin icns
make_bundle "/System/Applications/Utilities/Terminal.app" com.apple.Terminal "终端" ">_" 0x3a3a3c 0x000000 bin icns
make_bundle "/System/Applications/TextEdit.app" com.apple.TextEdit "文本编辑" "文" 0xb8c2d0 0x5a6472 bin icns
make_bundle "/System/Applications/Preview.app" com.apple.Preview "预览" "预" 0x8fd3ff 0x3a7bd5 bin icns
make_bundle "/System/Library/CoreServices/Finder.app" com.apple.finder "访达" "访" 0x7cc4ff 0x1e88e5 bin icns
echo "remade $(find "$disk" -name '*.app' -maxdepth 4 | wc -l) bundles in $disk"

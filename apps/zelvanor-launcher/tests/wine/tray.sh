# Sourced by the Windows program's checks that use its tray icon under Wine, whose notification
# area without an X system tray shows no icon to click: the icon's right click is what
# TRAY_MENU.exe ($tray_menu) posts, the notification area's own message. The checks define
# `fail`, `work` and `wine`.

# Opens the tray icon's menu as a right click on the icon does and clicks its first or last item
# as a person: the menu is where the screen changed when it opened.
tray_menu_item() {  # first|last
  local before=$work/screen.png menu=$work/tray-menu.png box="" w h x y
  import -window root "$before" 2>/dev/null || fail "no screenshot of the screen"
  "${wine[@]}" "$tray_menu" 400 700 >"$work/run-tray-menu.log" 2>&1 || fail "no tray icon window to open the menu of"
  opened() {
    import -window root "$menu" 2>/dev/null &&
      box=$(convert "$before" "$menu" -compose difference -composite -fuzz 5% -format %@ info: 2>/dev/null) &&
      [ "${box%%x*}" -ge 40 ]
  }
  until_ok 30 opened || fail "the tray icon's menu did not open"
  IFS='x+' read -r w h x y <<<"$box"
  echo "the tray menu: ${w} x ${h} at $x, $y"
  [ -z "${ZL_WINE_SHOTS:-}" ] || { mkdir -p "$ZL_WINE_SHOTS"; cp "$menu" "$ZL_WINE_SHOTS/tray-menu.png"; }
  [ -z "${shots:-}" ] || cp "$menu" "$shots/tray-menu-$1.png"
  local at=$((y + 12))
  [ "$1" = last ] && at=$((y + h - 12))
  xdotool mousemove $((x + w / 2)) "$at"
  sleep 0.5
  xdotool mousedown 1
  sleep 0.12
  xdotool mouseup 1
}

#!/usr/bin/env bash
# Checks the three packages from outside, as a user gets them:
#   the .deb: its file list and control fields, lintian, the desktop entry,
#   the AppStream metadata, the man pages, the completion; unpacked into a
#   scratch root, brindlecot-sort --version and a real sort, the window open
#   on the offscreen platform and, on Xvfb, with its icon; as root, installed
#   with apt and removed again;
#   the zip: its file list; brindlecot-sort.exe --version and a real sort
#   under Wine, names outside ASCII included; both programs' icon, version
#   resource, manifest, subsystem and DLLs;
#   the MSI: its codes and per-user marks read with msiinfo; under Wine, in a
#   prefix of its own, installed (files, shortcut, PATH, the installed
#   command and window, the Apps & features entry), upgraded by a higher
#   version made from the same zip, refused a downgrade, and uninstalled
#   leaving nothing of its own behind.
# Usage: check_packages.sh VERSION DEB ZIP MSI
set -euo pipefail
source "$(dirname "$0")/../support/xvfb.sh"
source_dir=$(realpath "$(dirname "$0")/../..")
version=$1
deb=$(realpath "$2")
zip=$(realpath "$3")
msi=$(realpath "$4")

work=$(mktemp -d /tmp/bc-package.XXXXXX)
xvfb_pid=
program_pid=
installed=
msi_prefix=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n $msi_prefix ]] && WINEPREFIX=$msi_prefix timeout 20 wineserver -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  [[ -n $installed ]] && apt-get remove -y -qq brindlecot >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

id=io.github.brindlecot.Brindlecot
day=$(date +%d-%m-%Y)

# A small tree of the kinds the rules tell apart; $1 is where.
make_sources() {
  mkdir -p "$1/Été/WhatsApp/Media" "$1/DCIM"
  echo whatsapp >"$1/Été/WhatsApp/Media/IMG-20240517-WA0003.jpg"
  echo camera >"$1/DCIM/IMG-20240517-WA0003.jpg"
  echo clip >"$1/DCIM/clip 🎬.mp4"
  echo upper >"$1/DCIM/PHOTO.JPG"
  echo text >"$1/notes.txt"
}
# What a move of that tree leaves, below OUTPUT/<day>/ and in the input.
expected_sorted="Copy/Images/2024/05/Copy2IMG-20240517-WA0003.jpg
Images/2024/05/IMG-20240517-WA0003.jpg
Video/others/clip 🎬.mp4"
expected_left="DCIM/PHOTO.JPG
notes.txt"
tree() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
sorted_as_expected() {  # output, input
  local out=$1/$day
  # The two photos of one name: one in Images/WhatsApp, the other in the
  # Copy tree (which one comes first is the listing's order).
  local got
  got=$(tree "$out" | sed 's|Images/WhatsApp/|Images/|')
  [[ $got == "$expected_sorted" ]] || { echo "sorted: $got" >&2; return 1; }
  [[ $(tree "$2") == "$expected_left" ]] || { echo "left: $(tree "$2")" >&2; return 1; }
}

echo "=== $(basename "$deb")"
check "the .deb is named brindlecot_${version}_amd64.deb" test "$(basename "$deb")" = "brindlecot_${version}_amd64.deb"
dpkg-deb -c "$deb" | awk '{ name = $6; if ($7 == "->") name = name " -> " $8; print name }' | sed 's|^\./|/|; s|/$||' |
  LC_ALL=C sort >"$work/files"
cat >"$work/expected-files" <<LIST
/usr
/usr/bin
/usr/bin/Brindlecot
/usr/bin/brindlecot -> Brindlecot
/usr/bin/brindlecot-sort
/usr/share
/usr/share/applications
/usr/share/applications/$id.desktop
/usr/share/bash-completion
/usr/share/bash-completion/completions
/usr/share/bash-completion/completions/brindlecot-sort
/usr/share/doc
/usr/share/doc/brindlecot
/usr/share/doc/brindlecot/changelog.gz
/usr/share/doc/brindlecot/copyright
/usr/share/icons
/usr/share/icons/hicolor
/usr/share/icons/hicolor/128x128
/usr/share/icons/hicolor/128x128/apps
/usr/share/icons/hicolor/128x128/apps/$id.png
/usr/share/icons/hicolor/256x256
/usr/share/icons/hicolor/256x256/apps
/usr/share/icons/hicolor/256x256/apps/$id.png
/usr/share/icons/hicolor/48x48
/usr/share/icons/hicolor/48x48/apps
/usr/share/icons/hicolor/48x48/apps/$id.png
/usr/share/icons/hicolor/scalable
/usr/share/icons/hicolor/scalable/apps
/usr/share/icons/hicolor/scalable/apps/$id.svg
/usr/share/man
/usr/share/man/man1
/usr/share/man/man1/Brindlecot.1.gz
/usr/share/man/man1/brindlecot-sort.1.gz
/usr/share/man/man1/brindlecot.1.gz -> Brindlecot.1.gz
/usr/share/metainfo
/usr/share/metainfo/$id.metainfo.xml
LIST
LC_ALL=C sort -o "$work/expected-files" "$work/expected-files"
check "the .deb holds exactly the expected files" diff -u "$work/expected-files" "$work/files"
field() { dpkg-deb -f "$deb" "$1"; }
check "Version is $version" test "$(field Version)" = "$version"
depends=$(field Depends)
check "Depends, from the linked libraries, names Qt 6 Widgets and libc" \
  grep -q 'libqt6widgets6.*' <<<"$depends"
grep -q 'libc6' <<<"$depends" || fail "Depends does not name libc6: $depends"
check "Section, Maintainer and Description are set" \
  test -n "$(field Section)" -a -n "$(field Maintainer)" -a -n "$(field Description)"

if lintian --allow-root --fail-on error --suppress-tags spelling-error-in-binary "$deb" >"$work/lintian" 2>&1; then
  ok "lintian reports no error"
else
  fail "lintian"
fi
sed 's/^/  lintian: /' "$work/lintian"

root=$work/root
dpkg -x "$deb" "$root"
check "desktop-file-validate accepts the desktop entry" \
  desktop-file-validate "$root/usr/share/applications/$id.desktop"
check "the desktop entry starts Brindlecot, with the installed icon's name" \
  grep -qx "Exec=Brindlecot" "$root/usr/share/applications/$id.desktop"
grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || fail "the desktop entry's icon is not $id"
check "appstreamcli validate --no-net accepts the metadata" \
  appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
check "the metadata's release is $version" \
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml"
for size in 48 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png
  check "icon ${size}x$size is a $size px PNG" grep -q "PNG image data, $size x $size" <<<"$(file "$png")"
  # The PNGs are the SVG's rendering (scripts/icons.sh), not a stale one.
  rsvg-convert -w "$size" -h "$size" "$root/usr/share/icons/hicolor/scalable/apps/$id.svg" -o "$work/icon-$size.png"
  differing=$(compare -metric AE -fuzz 3% "$png" "$work/icon-$size.png" null: 2>&1) || true
  check "icon ${size}x$size matches the SVG ($differing pixels differ)" test "${differing%% *}" -lt $((size * size / 100))
done
for page in brindlecot-sort Brindlecot brindlecot; do
  # Justified lines space words apart unevenly: one space between words.
  man_text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>"$work/man.err" |
    tr -s ' ') || true
  check "man page $page(1) renders without warnings" test ! -s "$work/man.err"
  [[ $page == brindlecot-sort ]] || continue
  for words in "lower case" "Copy" "(2)" "EXIT STATUS" "130" "--version"; do
    grep -qF -- "$words" <<<"$man_text" || fail "brindlecot-sort(1) does not mention '$words'"
  done
done
complete_words() {  # the completions of the words given, the last being completed
  bash -c 'source "$1"; shift; COMP_WORDS=(brindlecot-sort "$@"); COMP_CWORD=$#; _brindlecot_sort; echo "${COMPREPLY[*]}"' \
    _ "$root/usr/share/bash-completion/completions/brindlecot-sort" "$@"
}
check "bash completion completes --dr to --dry-run" test "$(complete_words --dr)" = "--dry-run"
check "bash completion offers the short switches beside the long names" \
  test "$(complete_words -q)" = "-q"
check "bash completion offers the date sources after --date-from" \
  test "$(complete_words --date-from taken,name)" = "taken,name taken,name-any"
check "bash completion offers name templates after --name" \
  test "$(complete_words --name '{model')" = "{model}_{name}"

sort_bin=$root/usr/bin/brindlecot-sort
check "brindlecot-sort --version prints 'brindlecot-sort $version'" test "$("$sort_bin" --version)" = "brindlecot-sort $version"
make_sources "$work/deb-in"
mkdir "$work/deb-out"
"$sort_bin" "$work/deb-in" "$work/deb-out" >"$work/sort.log" 2>&1 || { cat "$work/sort.log"; fail "brindlecot-sort from the .deb failed"; }
check "brindlecot-sort from the .deb sorts a small tree" sorted_as_expected "$work/deb-out" "$work/deb-in"

# The window: up on the offscreen platform, then on Xvfb where its icon can
# be read back from the X server.
QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/brindlecot" >"$work/offscreen.log" 2>&1 && status=0 || status=$?
check "the window stays up on the offscreen platform until stopped (status $status)" test "$status" = 124
if start_xvfb "$work"; then
  QT_QPA_PLATFORM=xcb "$root/usr/bin/Brindlecot" >"$work/window.log" 2>&1 &
  program_pid=$!
  window=
  find_window() { window=$(xdotool search --name '^MyForm$' 2>/dev/null | head -1) && [[ -n $window ]]; }
  if until_ok 20 find_window; then
    props=$(xprop -id "$window" WM_CLASS _NET_WM_ICON)
    check "the window's class is Brindlecot (the desktop entry's StartupWMClass)" grep -q 'WM_CLASS.*"Brindlecot"' <<<"$props"
    # Qt hands the X server the sizes up to 128 px.
    for size in 48 128; do
      check "the window carries the ${size} px icon" grep -q "Icon ($size x $size)" <<<"$props"
    done
    import -window root "$work/screen.png" 2>/dev/null && cp "$work/screen.png" /tmp/brindlecot-package-window.png || true
  else
    cat "$work/window.log" >&2
    fail "the window from the .deb did not appear on Xvfb"
  fi
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
else
  fail "Xvfb did not start"
fi

# Installed as a user would, where this runs as root: then removed again.
if [[ $(id -u) -eq 0 ]] && ! dpkg-query -W brindlecot >/dev/null 2>&1; then
  if DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "$deb" >"$work/apt.log" 2>&1; then
    installed=1
    ok "apt install ./$(basename "$deb")"
    check "brindlecot-sort is on the PATH" test "$(brindlecot-sort --version)" = "brindlecot-sort $version"
    check "the menu entry is installed" test -f "/usr/share/applications/$id.desktop"
    # What the menu runs: the entry's Exec line, found on the PATH.
    exec_line=$(sed -n 's/^Exec=//p' "/usr/share/applications/$id.desktop")
    QT_QPA_PLATFORM=offscreen timeout 3 $exec_line >"$work/menu.log" 2>&1 && status=0 || status=$?
    check "the menu entry's command ($exec_line) starts the window (status $status)" test "$status" = 124
    # Minimal images keep man pages out (dpkg's path-exclude); elsewhere man finds them.
    if [[ -e /usr/share/man/man1/brindlecot-sort.1.gz ]]; then
      check "man finds brindlecot-sort(1)" man -w brindlecot-sort
    fi
    if DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 purge -y -qq brindlecot >>"$work/apt.log" 2>&1; then
      installed=
      check "apt purge leaves none of its files" test ! -e /usr/bin/Brindlecot -a ! -e /usr/bin/brindlecot \
        -a ! -e "/usr/share/applications/$id.desktop" -a ! -e /usr/share/doc/brindlecot
    else
      cat "$work/apt.log"
      fail "apt purge brindlecot"
    fi
  else
    cat "$work/apt.log"
    fail "apt install ./$(basename "$deb")"
  fi
else
  echo "skipped: installing the .deb (not root, or brindlecot is already installed)"
fi

echo "=== $(basename "$zip")"
check "the zip is named Brindlecot-$version-win64.zip" test "$(basename "$zip")" = "Brindlecot-$version-win64.zip"
unzip -Z1 "$zip" | LC_ALL=C sort >"$work/zip-files"
printf '%s\n' Brindlecot.exe LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt brindlecot-sort.exe | LC_ALL=C sort >"$work/zip-expected"
check "the zip holds exactly the programs, the licence, the notices and README.txt" diff -u "$work/zip-expected" "$work/zip-files"
win=$work/win
unzip -q "$zip" -d "$win"

for exe in Brindlecot brindlecot-sort; do
  mkdir "$work/$exe-ico"
  wrestool -x --type=group_icon -o "$work/$exe-ico" "$win/$exe.exe"
  icons=$(icotool -l "$work/$exe-ico"/*.ico)
  for size in 16 32 48 256; do
    grep -q -- "--width=$size --height=$size" <<<"$icons" || fail "$exe.exe has no $size px icon"
  done
  ok "$exe.exe carries the icon ($(grep -c -- --icon <<<"$icons") sizes)"
  strings_=$(wrestool -x --raw --type=version "$win/$exe.exe" | strings -el)
  check "$exe.exe's version resource says $version" \
    grep -qx "$version" <<<"$(grep -A1 -x 'FileVersion' <<<"$strings_" | tail -1)"
  grep -qx "$exe.exe" <<<"$strings_" || fail "$exe.exe's version resource does not name $exe.exe"
  manifest=$(wrestool -x --raw --type=24 "$win/$exe.exe")
  check "$exe.exe's manifest carries version $version.0 and long paths" \
    grep -q "version=\"$version.0\"" <<<"$manifest"
  grep -q "longPathAware[^>]*>true<" <<<"$manifest" || fail "$exe.exe's manifest is not long-path aware"
  dlls=$(x86_64-w64-mingw32-objdump -p "$win/$exe.exe" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')
  if grep -qE 'libstdc|libgcc|winpthread|zlib|libz|qt' <<<"$dlls"; then fail "$exe.exe needs DLLs of its own: $dlls"; else
    ok "$exe.exe needs only Windows' DLLs: $dlls"
  fi
done
subsystem() { x86_64-w64-mingw32-objdump -p "$1" | awk '/^Subsystem/ {print $2}'; }
check "Brindlecot.exe is a GUI program" test "$(subsystem "$win/Brindlecot.exe")" = 00000002
check "brindlecot-sort.exe is a console program" test "$(subsystem "$win/brindlecot-sort.exe")" = 00000003
check "README.txt has Windows line ends" grep -q $'\r$' "$win/README.txt"
# What a second file of a name becomes: the Copy tree by default, "(2)" under a layout.
check "README.txt tells of the Copy tree and of numbered names" \
  grep -qF 'Copy\Images\WhatsApp\2024\05\Copy7IMG-20240517-WA0003.jpg' "$win/README.txt"
grep -qF 'With --layout or --library there is no Copy tree' "$win/README.txt" ||
  fail "README.txt does not say where --layout puts a second file of a name"

export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$work/wine-prefix}
wine_sort() { wine "$win/brindlecot-sort.exe" "$@"; }
got=$(wine_sort --version | tr -d '\r')
check "brindlecot-sort.exe --version prints 'brindlecot-sort $version' (Wine)" test "$got" = "brindlecot-sort $version"
wine_sort -h >"$work/help" && status=0 || status=$?
check "brindlecot-sort.exe -h succeeds and prints the usage" grep -q "^usage: brindlecot-sort" "$work/help"
wine_sort --no-such-option in out >/dev/null 2>&1 && status=0 || status=$?
check "brindlecot-sort.exe exits 2 on wrong usage" test "$status" = 2
make_sources "$work/win-in"
mkdir "$work/win-out"
# The arguments reach the program as UTF-16, its output comes back as UTF-8.
wine_sort --dry-run "$work/win-in/Été" "$work/win-out" >"$work/dry" 2>&1 || fail "brindlecot-sort.exe --dry-run failed"
check "brindlecot-sort.exe takes and prints names outside ASCII" \
  grep -qF "Été\\WhatsApp\\Media\\IMG-20240517-WA0003.jpg -> " "$work/dry"
wine_sort "$work/win-in" "$work/win-out" >"$work/win-sort.log" 2>&1 || { cat "$work/win-sort.log"; fail "brindlecot-sort.exe failed"; }
check "brindlecot-sort.exe sorts a small tree (Wine)" sorted_as_expected "$work/win-out" "$work/win-in"
wineserver -k 2>/dev/null || true

echo "=== $(basename "$msi")"
msi_started=$SECONDS
check "the MSI is named Brindlecot-$version-win64.msi" test "$(basename "$msi")" = "Brindlecot-$version-win64.msi"
# A higher version made the same way from the same zip, to upgrade with.
IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))
bash "$source_dir/scripts/msi.sh" "$next" "$zip" "$work/next.msi"
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }
check "the MSI's ProductVersion is $version" test "$(property "$msi" ProductVersion)" = "$version"
product_code=$(property "$msi" ProductCode)
check "the product code changes with the version" \
  test -n "$product_code" -a "$product_code" != "$(property "$work/next.msi" ProductCode)"
upgrade_code=$(property "$msi" UpgradeCode)
check "the upgrade code does not" test -n "$upgrade_code" -a "$upgrade_code" = "$(property "$work/next.msi" UpgradeCode)"
# Word count bit 8: no elevation needed; no ALLUSERS: a per-user installation.
word_count=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
check "the MSI installs per user and asks for no elevation (word count $word_count, no ALLUSERS)" \
  test $((word_count & 8)) -ne 0 -a -z "$(property "$msi" ALLUSERS)"

# Under Wine, in a prefix of its own made for this check.
msi_prefix=$work/msi-prefix
export WINEPREFIX=$msi_prefix
# No Mono or Gecko dialogs; the menu entries and icons winemenubuilder still
# writes for the shortcut land in the work folder, not the desktop's.
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config
mkdir -p "$work/msi-x" "$msi_prefix"

wenv() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
run_msiexec() { wine msiexec "$1" "$(winpath "$2")" /qn >>"$work/msiexec.log" 2>&1; }
# The user's own PATH variable, as its entries one a line (empty ones left out).
user_path() { wine reg query 'HKCU\Environment' /v PATH 2>/dev/null | tr -d '\r' | sed -n 's/^ *PATH  *REG_[A-Z_]*  *//p'; }
path_entries() { user_path | tr ';' '\n' | sed '/^$/d'; }
# The Apps & features entries named Brindlecot: version, publisher, about
# link and README link, tab-separated, one a line.
arp_entries() {
  local hive
  for hive in HKCU HKLM; do
    wine reg query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null | tr -d '\r'
  done | awk '
    function entry() { if (v["DisplayName"] == "Brindlecot") print v["DisplayVersion"] "\t" v["Publisher"] "\t" v["URLInfoAbout"] "\t" v["ReadMe"]; delete v }
    /^HKEY_/ { entry(); next }
    $2 ~ /^REG_/ { value = $0; sub(/^ *[^ ]+ +REG_[A-Z_]+ */, "", value); v[$1] = value }
    END { entry() }'
}
arp_versions() { arp_entries | cut -f1 | tr '\n' ' ' | sed 's/ $//'; }
installed_files() { ls "$install_dir" 2>/dev/null | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'; }
find_msi_window() { window=$(xdotool search --onlyvisible --name '^MyForm$' 2>/dev/null | head -1) && [[ -n $window ]]; }

check_msi() {
  local_app=$(wenv LOCALAPPDATA)
  install_win=$local_app\\Programs\\Brindlecot
  install_dir=$(winepath -u "$install_win" | tr -d '\r')
  start_menu=$(winepath -u "$(wenv APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs" | tr -d '\r')
  programs_before=$([[ -e $(dirname "$install_dir") ]] && echo 1 || true)
  # A PATH of the user's own, which the installer appends to and leaves.
  wine reg add 'HKCU\Environment' /v PATH /t REG_EXPAND_SZ /d 'C:\Tools' /f >/dev/null 2>&1

  if run_msiexec /i "$msi"; then ok "msiexec /i installs $(basename "$msi") (no elevation, quiet)"; else
    cat "$work/msiexec.log"
    fail "msiexec /i $(basename "$msi")"
    return
  fi
  check "it installs the programs, the licence and the notices into $install_win" \
    test "$(installed_files)" = "Brindlecot.exe LICENSE.txt THIRD-PARTY-NOTICES.txt brindlecot-sort.exe"
  local f same=1
  for f in Brindlecot.exe brindlecot-sort.exe LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    cmp -s "$win/$f" "$install_dir/$f" || same=
  done
  check "the installed files are the zip's" test -n "$same"
  lnk=$start_menu/Brindlecot.lnk
  check "the user's Start menu holds the shortcut Brindlecot.lnk" test -f "$lnk"
  lnk_text=$({ strings -a "$lnk"; strings -a -el "$lnk"; } 2>/dev/null || true)
  check "the shortcut starts the installed Brindlecot.exe" grep -qiF "$install_win\\Brindlecot.exe" <<<"$lnk_text"
  # The icon the shortcut and Apps & features show: the program's, which
  # Windows Installer keeps in a folder named after the product code.
  icon_win=$(grep -o '[A-Za-z]:\\.*\\Brindlecot\.ico' <<<"$lnk_text" | head -1)
  icon=$([[ -n $icon_win ]] && winepath -u "$icon_win" | tr -d '\r' || true)
  check "the shortcut's icon is the program's, kept under the product code ($icon_win)" \
    test -n "$icon" -a -z "${icon_win##*"$product_code"*}"
  cmp -s "$icon" "$source_dir/data/icons/brindlecot.ico" || fail "the kept icon is not data/icons/brindlecot.ico"
  check "the user's PATH is the user's own with the install folder appended" \
    test "$(user_path)" = "C:\\Tools;$install_win\\"

  got=$(wine "$install_dir/brindlecot-sort.exe" --version 2>/dev/null | tr -d '\r')
  check "the installed brindlecot-sort.exe --version prints 'brindlecot-sort $version'" test "$got" = "brindlecot-sort $version"
  # A new command prompt takes the user's PATH from the registry.
  got=$(wine cmd /c brindlecot-sort --version 2>/dev/null | tr -d '\r')
  check "brindlecot-sort is found on the PATH in a new command prompt" test "$got" = "brindlecot-sort $version"
  make_sources "$work/msi-in"
  mkdir "$work/msi-out"
  wine "$install_dir/brindlecot-sort.exe" "$work/msi-in" "$work/msi-out" >"$work/msi-sort.log" 2>&1 ||
    { cat "$work/msi-sort.log"; fail "the installed brindlecot-sort.exe failed"; }
  check "the installed brindlecot-sort.exe sorts a small tree" sorted_as_expected "$work/msi-out" "$work/msi-in"

  wine "$install_dir/Brindlecot.exe" >"$work/msi-window.log" 2>&1 &
  program_pid=$!
  window=
  if until_ok 60 find_msi_window; then
    sleep 1
    import -window "$window" "$work/msi-window.png" 2>/dev/null || true
    colours=$(identify -format '%k' "$work/msi-window.png" 2>/dev/null || echo 0)
    check "the installed Brindlecot.exe opens its window and draws it ($colours colours)" test "$colours" -gt 8
  else
    cat "$work/msi-window.log" >&2
    fail "the installed Brindlecot.exe did not open its window"
  fi
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=

  entries=$(arp_entries)
  IFS=$'\t' read -r _ arp_publisher arp_about arp_readme <<<"$entries"
  check "Apps & features has one entry, Brindlecot $version" test "$(arp_versions)" = "$version"
  check "the entry names the publisher and links to the project and its README ($arp_publisher, $arp_readme)" \
    test -n "$arp_publisher" -a "${arp_about#https://}" != "$arp_about" -a "${arp_readme%#readme}" != "$arp_readme"

  if run_msiexec /i "$work/next.msi"; then ok "msiexec /i of version $next over $version"; else
    cat "$work/msiexec.log"
    fail "msiexec /i of version $next over $version"
  fi
  check "one entry is left after the upgrade, Brindlecot $next" test "$(arp_versions)" = "$next"
  check "the upgrade leaves the same files" \
    test "$(installed_files)" = "Brindlecot.exe LICENSE.txt THIRD-PARTY-NOTICES.txt brindlecot-sort.exe"
  check "the upgrade leaves the shortcut" test -f "$lnk"
  check "the install folder is on the PATH once, after the user's own" \
    test "$(path_entries | tr '\n' '|')" = "C:\\Tools|$install_win\\|"
  run_msiexec /i "$msi" && status=0 || status=$?
  check "the older MSI does not install over the newer (status $status)" test "$status" != 0 -a "$(arp_versions)" = "$next"

  if run_msiexec /x "$work/next.msi"; then ok "msiexec /x uninstalls"; else
    cat "$work/msiexec.log"
    fail "msiexec /x"
  fi
  check "no installed file or folder is left" test ! -e "$install_dir"
  if [[ -z $programs_before ]]; then
    check "the Programs folder, made for it, is gone again" test ! -e "$(dirname "$install_dir")"
  fi
  check "the shortcut is gone" test ! -e "$lnk"
  check "the kept icon is gone" test ! -e "$icon"
  left=$(find "$msi_prefix/drive_c" -ipath '*brindlecot*' | sed "s|^$msi_prefix/||")
  check "no file or folder named Brindlecot is left in the prefix" test -z "$left"
  [[ -z $left ]] || echo "$left" | sed 's/^/  left: /'
  # Wine leaves the separator before an appended entry it takes out; the
  # entries are what counts.
  check "the user's PATH is back to the user's own (\"$(user_path)\")" test "$(path_entries)" = 'C:\Tools'
  check "Apps & features has no Brindlecot entry" test -z "$(arp_entries)"
  check "what the installed program sorted is still there" sorted_as_expected "$work/msi-out" "$work/msi-in"

  # The registry as Wine saves it when its server ends: nothing may name the
  # program or its codes, but for winemenubuilder's own record of the menu
  # entries it made.
  timeout 20 wineserver -k 2>/dev/null || true
  timeout 20 wineserver -w 2>/dev/null || true
  codes=$(printf '%s|' "$product_code" "$upgrade_code" "$(property "$work/next.msi" ProductCode)" | tr -d '{}' | tr A-Z a-z)
  keys=$(awk -v codes="$codes" '
    BEGIN { n = split(codes, code, "|") }
    /^\[/ { menu = ($0 ~ /^\[Software\\\\Wine\\\\MenuFiles\]/) }
    menu { next }
    { line = tolower($0); hit = line ~ /brindlecot/; for (i = 1; i <= n; i++) if (code[i] != "" && index(line, code[i])) hit = 1 }
    hit' "$msi_prefix/user.reg" "$msi_prefix/system.reg")
  check "no registry key or value names Brindlecot or its product and upgrade codes" test -z "$keys"
  [[ -z $keys ]] || echo "$keys" | head -20 | sed 's/^/  left: /'
}

if ! start_xvfb "$work/msi-x"; then
  fail "Xvfb did not start"
elif ! timeout 240 wineboot --init >"$work/wineboot.log" 2>&1; then
  cat "$work/wineboot.log"
  fail "wineboot --init"
else
  # One server for the whole check, rather than one started for each command.
  timeout 60 wineserver -w 2>/dev/null || true
  wineserver -p
  check_msi
fi
timeout 20 wineserver -k 2>/dev/null || true
msi_prefix=
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
echo "(the MSI checks took $((SECONDS - msi_started)) s)"

echo
if ((failures)); then
  echo "package checks: $failures failed"
  exit 1
fi
echo "package checks: all passed"

#!/usr/bin/env bash
# Makes the per-user Windows installer from the Windows zip, so that the MSI
# installs exactly the zip's programs: data/windows/Brindlecot.wxs built with
# wixl (msitools), then the Environment table, which wixl cannot write, added
# with msibuild. scripts/package.sh runs it with the project's version; the
# package check runs it again with a higher one to try an upgrade.
# Usage: msi.sh VERSION ZIP OUT.msi
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
version=$1
zip=$(realpath "$2")
out=$(realpath -m "$3")
wxs=$root/data/windows/Brindlecot.wxs

work=$(mktemp -d /tmp/bc-msi.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A name-based (SHA-1, version 5) GUID of $2 in the namespace $1.
uuid5() {
  local ns=${1//-/} hex variant
  hex=$({
    printf '%b' "$(sed 's/../\\x&/g' <<<"$ns")"
    printf '%s' "$2"
  } | sha1sum | cut -c1-32)
  variant=$(printf '%x' $(((0x${hex:16:1} & 0x3) | 0x8)))
  hex=${hex:0:12}5${hex:13:3}$variant${hex:17}
  echo "${hex:0:8}-${hex:8:4}-${hex:12:4}-${hex:16:4}-${hex:20:12}" | tr a-f A-F
}

# The product code follows the version: a rebuild of one version is the same
# product, a new version a new one, which the fixed upgrade code replaces.
upgrade_code=$(sed -n 's/.*UpgradeCode="\([^"]*\)".*/\1/p' "$wxs")
product_code=$(uuid5 "$upgrade_code" "$version")
home_page=$(sed -n 's/^ *HOMEPAGE_URL "\([^"]*\)".*/\1/p' "$root/CMakeLists.txt")
[[ -n $upgrade_code && -n $home_page ]] || { echo "msi.sh: no upgrade code in $wxs or home page in CMakeLists.txt" >&2; exit 1; }

# wixl takes the sources' names relative to the folder it runs in.
unzip -q "$zip" -d "$work/files"
cp "$root/data/icons/brindlecot.ico" "$work/files/Brindlecot.ico"
(cd "$work/files" && wixl --arch x64 -D Version="$version" -D ProductCode="$product_code" -D HomePage="$home_page" \
  -o "$work/Brindlecot.msi" "$wxs")

# The install folder appended to the user's PATH ("=": set on install, "-":
# taken out on uninstall; no "*", so the user's variable, not the system's).
# "[~];" before the value appends it to what is there and removes only it.
{
  printf '%s\t%s\t%s\t%s\n' Environment Name Value Component_ s72 l255 L255 s72
  printf '%s\t%s\n' Environment Environment
  printf '%s\t%s\t%s\t%s\n' PATH '=-PATH' '[~];[INSTALLDIR]' Programs
} >"$work/Environment.idt"
msibuild "$work/Brindlecot.msi" -i "$work/Environment.idt"
# The standard actions that apply that table, missing from wixl's sequence,
# at their usual places.
msibuild "$work/Brindlecot.msi" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"

mv "$work/Brindlecot.msi" "$out"

#!/usr/bin/env bash
# Checks of the Debian package as a user's system takes it, one step per call:
#   checkpackage.sh build    DEB_DIR BUILD_DIR         cpack from the built tree
#   checkpackage.sh contents DEB_DIR APPSTREAM_ID      every file, link and conffile
#   checkpackage.sh lintian  DEB_DIR                   no errors (warnings are printed)
#   checkpackage.sh desktop  DEB_DIR                   desktop-file-validate
#   checkpackage.sh metainfo DEB_DIR                   appstreamcli validate
#   checkpackage.sh runs     DEB_DIR SAMPLEBOOK PROBE  the unpacked program shows a test workbook's items
set -euo pipefail
step=$1
deb_dir=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

the_deb() {
    local debs=("$deb_dir"/ordergrid_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one ordergrid_*.deb in $deb_dir"
    echo "${debs[0]}"
}

unpacked() {
    local root
    root=$(mktemp -d)
    dpkg-deb -x "$(the_deb)" "$root"
    echo "$root"
}

case $step in
build)
    build_dir=$3
    rm -rf "$deb_dir"
    cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$deb_dir"
    deb=$(the_deb)
    dpkg-deb --info "$deb"
    ;;

contents)
    appstream_id=$3
    deb=$(the_deb)
    listing=$(dpkg-deb --contents "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
    echo "$listing"
    expected=(
        "./opt/ordergrid/ordergrid"
        "./opt/ordergrid/ordergrid-window.so"
        "./opt/ordergrid/test.xlsx -> /etc/ordergrid/test.xlsx"
        "./usr/bin/ordergrid -> /opt/ordergrid/ordergrid"
        "./etc/ordergrid/test.xlsx"
        "./usr/share/applications/ordergrid.desktop"
        "./usr/share/icons/hicolor/scalable/apps/ordergrid.svg"
        "./usr/share/icons/hicolor/48x48/apps/ordergrid.png"
        "./usr/share/icons/hicolor/256x256/apps/ordergrid.png"
        "./usr/share/metainfo/$appstream_id.metainfo.xml"
        "./usr/share/doc/ordergrid/copyright"
        "./usr/share/doc/ordergrid/changelog.gz"
        "./usr/share/man/man1/ordergrid.1.gz"
    )
    for path in "${expected[@]}"; do
        grep -qxF -- "$path" <<<"$listing" || fail "the package lacks $path"
    done
    # An upgrade must never overwrite the user's price list.
    dpkg-deb --info "$deb" conffiles | grep -qxF /etc/ordergrid/test.xlsx ||
        fail "/etc/ordergrid/test.xlsx is not a conffile"
    root=$(unpacked)
    trap 'rm -rf "$root"' EXIT
    for size in 48 256; do
        file "$root/usr/share/icons/hicolor/${size}x$size/apps/ordergrid.png" | grep -qF "$size x $size" ||
            fail "the ${size}x$size icon has another size"
    done
    ;;

lintian)
    # Errors fail; warnings and information stay in the output for the reader.
    lintian --fail-on error --display-info "$(the_deb)"
    ;;

desktop)
    root=$(unpacked)
    trap 'rm -rf "$root"' EXIT
    desktop-file-validate "$root/usr/share/applications/ordergrid.desktop"
    ;;

metainfo)
    root=$(unpacked)
    trap 'rm -rf "$root"' EXIT
    appstreamcli validate --no-net --explain "$root"/usr/share/metainfo/*.metainfo.xml
    ;;

runs)
    samplebook=$3
    probe=$4
    root=$(unpacked)
    trap 'rm -rf "$root"' EXIT
    # The link to /etc/ordergrid would reach the system's price list: a test
    # workbook takes its place beside the program.
    [ -L "$root/opt/ordergrid/test.xlsx" ] || fail "/opt/ordergrid/test.xlsx is not a link"
    rm "$root/opt/ordergrid/test.xlsx"
    "$samplebook" "$root/opt/ordergrid/test.xlsx" 3
    # Started through a link, as /usr/bin/ordergrid starts it: the program must
    # find its folder through the link's real path.
    ln -s "$root/opt/ordergrid/ordergrid" "$root/ordergrid-link"
    status=0
    output=$(cd / && QT_QPA_PLATFORM=offscreen LD_PRELOAD="$probe" timeout 60 "$root/ordergrid-link") || status=$?
    echo "$output"
    [ "$status" -eq 0 ] || fail "the program ended with exit code $status"
    expected="header: Name|Price|Procent (%)|Total
item: Apples (1 kg) #1
item: Bananas (1 kg) #2
item: Bread #3
closed"
    [ "$output" = "$expected" ] || fail "the window did not show the test workbook's items"
    ;;

*)
    fail "unknown step $step"
    ;;
esac

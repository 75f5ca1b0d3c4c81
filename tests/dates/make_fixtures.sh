#!/usr/bin/env bash
# Makes the date reader's fixtures in DIR: small images from ImageMagick and
# files from make_containers.py, dates written with ExifTool, then
# DIR/manifest.tsv with ExifTool's own reading of each file:
#   name <TAB> local|utc|none <TAB> YYYY:MM:DD HH:MM:SS
# "utc" where the format stores UTC (the reader gives local time), "none"
# where ExifTool finds no date the reader should take; and DIR/camera.tsv
# with its reading of the camera, "-" where it finds none:
#   name <TAB> make <TAB> model
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"
cd "$out"
et() { exiftool -q -q -overwrite_original -api QuickTimeUTC=0 "$@"; }

for ext in jpg png webp tif heic avif; do convert -size 16x16 xc:gray "seed.$ext"; done
cp seed.jpg plain.jpg
cp seed.jpg photo.jpg && et -DateTimeOriginal='2023:08:17 10:10:10' -CreateDate='2001:01:01 00:00:00' photo.jpg
cp seed.jpg created.jpg && et -EXIF:CreateDate='2022:01:05 06:07:08' created.jpg
cp seed.jpg xmp.jpg && et -XMP:CreateDate='2021-06-30T23:30:00+05:30' xmp.jpg
cp seed.jpg both.jpg && et -XMP-exif:DateTimeOriginal='2020-12-24T18:00:00' -XMP:CreateDate='2001-01-01T00:00:00' both.jpg
cp seed.png photo.png && et -DateTimeOriginal='2024:02:29 23:59:59' photo.png
cp seed.png xmp.png && et -XMP:CreateDate='2019-11-02T03:04:05Z' xmp.png
cp seed.webp photo.webp && et -DateTimeOriginal='2018:09:09 09:09:09' photo.webp
cp seed.tif photo.tif && et -DateTimeOriginal='2017:03:21 21:00:00' photo.tif
cp seed.heic photo.heic && et -DateTimeOriginal='2016:05:06 07:08:09' photo.heic
cp seed.avif photo.avif && et -DateTimeOriginal='2015:10:31 22:22:22' photo.avif
# The camera, beside the date, where each format keeps it; a sub-second; a
# date that knows no time of day; an ISO time with its fraction.
cp photo.jpg camera.jpg && et -Make='Canon' -Model='Canon EOS R5' -SubSecTimeOriginal=123 camera.jpg
cp photo.jpg fuji.jpg && et -Make='FUJIFILM' -Model='X-T5' fuji.jpg
for f in photo.png photo.webp photo.tif photo.heic; do et -Make='PENTAX' -Model="K-3 Mark III ${f#photo.}" "$f"; done
cp seed.jpg xmpday.jpg && et -XMP:CreateDate='2021-06-30' xmpday.jpg
cp seed.jpg fraction.jpg && et -XMP-exif:DateTimeOriginal='2020-12-24T18:00:00.250+01:00' fraction.jpg
python3 "$here/make_containers.py" . fuji.jpg
rm -f fuji.jpg
# ImageMagick writes a profile into PNG as "Raw profile type xmp", hex in zTXt.
cat >rawxmp.xmp <<'XMP'
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/"><xmp:CreateDate>2010-05-06T07:08:09</xmp:CreateDate></rdf:Description></rdf:RDF></x:xmpmeta>
XMP
convert seed.png -profile rawxmp.xmp rawxmp.png
rm -f rawxmp.xmp
cp mvhd.mp4 plain.mp4
et -QuickTime:CreateDate='2020:09:10 11:12:13' -UserData:Make='GoPro' -UserData:Model='HERO12 Black' mvhd.mp4
et -QuickTime:CreateDate='2014:04:01 01:02:03' mvhd.3gp
et -QuickTime:CreateDate='2012:10:11 12:13:14' mvhd.3g2
# A GoPro's header is its own wall time, as ExifTool writes it without QuickTimeUTC.
et -QuickTime:CreateDate='2024:05:31 23:52:00' gopro.mp4
et -Keys:CreationDate='2021:06:15 12:00:00+02:00' -QuickTime:CreateDate='2001:02:03 04:05:06' \
  -Keys:Make='Apple' -Keys:Model='iPhone 15 Pro' keys.mov
rm -f seed.*

# The tag ExifTool reads for each, as the reader should take it.
{
  row() {  # file kind tag [exiftool option]
    local value
    value=$(exiftool -s3 -api QuickTimeUTC=0 ${4:+"$4"} "-$3" "$1")
    [[ -n $value && $value != 0000:00:00* ]] || { printf '%s\tnone\t\n' "$1"; return; }
    printf '%s\t%s\t%s\n' "$1" "$2" "${value:0:19}"
  }
  row plain.jpg local EXIF:DateTimeOriginal
  row photo.jpg local EXIF:DateTimeOriginal
  row camera.jpg local EXIF:DateTimeOriginal
  row xmpday.jpg local XMP:CreateDate
  row fraction.jpg local XMP-exif:DateTimeOriginal
  row created.jpg local EXIF:CreateDate
  row xmp.jpg local XMP:CreateDate
  row both.jpg local XMP-exif:DateTimeOriginal
  row photo.png local EXIF:DateTimeOriginal
  row xmp.png local XMP:CreateDate
  row photo.webp local EXIF:DateTimeOriginal
  row photo.tif local EXIF:DateTimeOriginal
  row photo.heic local EXIF:DateTimeOriginal
  row photo.avif local EXIF:DateTimeOriginal
  row fuji.raf local EXIF:DateTimeOriginal
  row camera.cr3 local ExifIFD:DateTimeOriginal
  row camera.orf local EXIF:DateTimeOriginal
  row camera.rw2 local EXIF:DateTimeOriginal
  row samsung.srw local EXIF:DateTimeOriginal
  row bigend.pef local EXIF:DateTimeOriginal
  row digitized.nef local EXIF:CreateDate
  row xmponly.dng local XMP:CreateDate
  row xap.jpg local XMP:CreateDate
  row prefix.jpg local XMP-exif:DateTimeOriginal
  row alt.jpg local XMP-photoshop:DateCreated
  row extxmp.jpg local XMP-exif:DateTimeOriginal
  row ztxt.png local XMP-exif:DateTimeOriginal
  row itxtz.png local XMP:CreateDate
  row rawxmp.png local XMP:CreateDate
  row screenshot.png local XMP-photoshop:DateCreated
  row plain.mp4 utc QuickTime:CreateDate
  row mvhd.mp4 utc QuickTime:CreateDate
  row mvhd.3gp utc QuickTime:CreateDate
  row mvhd.3g2 utc QuickTime:CreateDate
  row gopro.mp4 local QuickTime:CreateDate
  row keys.mov local Keys:CreationDate
  row idit.avi local RIFF:DateTimeOriginal
  row exifidit.avi local RIFF:DateTimeOriginal
  row canon.avi local RIFF:DateTimeOriginal
  row created.wmv utc ASF:CreationDate
  row dated.mkv utc Matroska:DateTimeOriginal
  row avchd.mts local H264:DateTimeOriginal -ee
  row avchd.m2ts local H264:DateTimeOriginal -ee
} >manifest.tsv.part

for f in camera.jpg plain.jpg photo.png photo.webp photo.tif photo.heic photo.avif fuji.raf camera.cr3 keys.mov \
  mvhd.mp4 plain.mp4 bigend.pef; do
  printf '%s\t%s\t%s\n' "$f" "$(exiftool -s3 -f -Make "$f")" "$(exiftool -s3 -f -Model "$f")"
done >camera.tsv
mv manifest.tsv.part manifest.tsv

#!/usr/bin/env bash
# Draws the welcome and onboarding artwork with Debian's ffmpeg (a tool for
# this script only; the program does not need it) and writes it beside this
# script. The output is committed, so only run it to change the artwork.
#   KestrinLogo.png        the mark and the word "Kestrin" in Manrope, on transparency
#   KestrinBackground.png  a still of the warm abstract backdrop, 400x225 (drawn enlarged)
#   kestrin-kv-video.mp4   an abstract loop: 640x360, 15 fps, H.264, no audio
set -euo pipefail
cd "$(dirname "$0")"

FONT=/usr/share/fonts/truetype/manrope/Manrope-SemiBold.ttf
MARK=../icons/kestrin.svg
[ -f "$FONT" ] || { echo "needs fonts-manrope ($FONT)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }
FF=(ffmpeg -hide_banner -loglevel error -y)

# The mark from our icon, 200 px, beside the word in white.
"${FF[@]}" -f lavfi -i "color=c=black@0.0:s=900x240,format=rgba" \
  -i "$MARK" \
  -filter_complex "[1:v]scale=200:200[mark];[0:v][mark]overlay=20:20:format=auto,\
drawtext=fontfile=$FONT:text=Kestrin:fontsize=150:fontcolor=white:x=260:y=(h-th)/2-12,format=rgba" \
  -frames:v 1 KestrinLogo.png

# Soft warm colour fields drifting over a dark plum ground. Every term turns
# a whole number of times in 8 s (w = 2 pi / 8), so the loop has no seam;
# the still is a frame of the same pattern.
W=0.7853982
WARM="45*sin(X/170+$W*T)+35*sin((X+Y)/230-2*$W*T)+25*sin(Y/140+$W*T)"
R="clip(85+$WARM,0,255)"
G="clip(40+0.42*($WARM)+8*sin(Y/150+2*$W*T),0,255)"
B="clip(46+0.25*($WARM)+14*sin(X/240-2*$W*T),0,255)"
SOURCE="color=c=black:s=640x360:r=15,format=rgb24,geq=r='$R':g='$G':b='$B'"
"${FF[@]}" -f lavfi -i "$SOURCE,scale=400:225:flags=area" -ss 2 -frames:v 1 -pix_fmt rgb24 KestrinBackground.png

"${FF[@]}" -f lavfi -i "$SOURCE,format=yuv420p" -t 8 -an \
  -c:v libx264 -preset veryslow -crf 26 -profile:v main -movflags +faststart kestrin-kv-video.mp4

ls -l KestrinLogo.png KestrinBackground.png kestrin-kv-video.mp4

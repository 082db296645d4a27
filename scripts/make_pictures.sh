#!/bin/sh
# Draws the launcher's pictures into resources/ (run again after changing a look).
# Needs ImageMagick's `convert` (installed by scripts/setup.sh).
set -eu
out="$(cd "$(dirname "$0")/.." && pwd)/resources"
mkdir -p "$out"
font=DejaVu-Sans
bold=DejaVu-Sans-Bold

# A rounded button with a centred label: name, width, height, fill, label colour, label.
button() {
  convert -size "$2x$3" xc:none -fill "$4" -draw "roundrectangle 0,0 $(($2 - 1)),$(($3 - 1)) 8,8" \
    -fill "$5" -font "$bold" -pointsize 16 -gravity center -annotate +0+0 "$6" -strip "$out/$1"
}
# A transparent label picture: name, width, height, colour, size, text.
label() {
  convert -size "$2x$3" xc:none -fill "$4" -font "$font" -pointsize "$5" -gravity west -annotate +0+0 "$6" \
    -strip "$out/$1"
}

# The product icon: an orange rounded square with a white "O".
convert -size 64x64 xc:none -fill '#f08c1a' -draw 'roundrectangle 0,0 63,63 14,14' \
  -fill white -font "$bold" -pointsize 40 -gravity center -annotate +0+0 'O' -strip "$out/icon.png"
convert -size 200x32 xc:none -fill '#f08c1a' -font "$bold" -pointsize 22 -gravity west -annotate +0+0 'Orvane Editor' \
  -strip "$out/editorName.png"
label foldText.png 160 20 '#8a8a8a' 13 'Install folder'
label downloadSpeedText.png 120 20 '#8a8a8a' 13 'Speed'
label unpackText.png 320 24 '#8a8a8a' 15 'Unpacking the game files'
label checkText.png 320 24 '#8a8a8a' 15 'Checking files, starting'
button foldButton.png 120 36 '#3a3a3a' white 'Browse'
button startButton.png 200 48 '#f08c1a' white 'Start'
button updateButton.png 200 48 '#f08c1a' white 'Update'
button updateShortBtn.png 140 48 '#f08c1a' white 'Update'
button cancelButton.png 140 48 '#5a5a5a' white 'Later'
# The download window's controls: pause and resume in one place, and the speed limit's step.
button pauseButton.png 120 36 '#3a3a3a' white 'Pause'
button resumeButton.png 120 36 '#f08c1a' white 'Resume'
button limitButton.png 120 36 '#3a3a3a' white 'Speed limit'
# The title bar's buttons: a cross and a bar on a transparent square.
convert -size 16x16 xc:none -stroke '#9a9a9a' -strokewidth 2 -draw 'line 3,3 12,12' -draw 'line 12,3 3,12' \
  -strip "$out/titleCloseBtn.png"
convert -size 16x16 xc:none -stroke '#9a9a9a' -strokewidth 2 -draw 'line 3,8 12,8' -strip "$out/titleMinBtn.png"
convert -size 31x14 xc:none -fill '#f08c1a' -draw 'roundrectangle 0,0 30,13 4,4' \
  -fill white -font "$bold" -pointsize 10 -gravity center -annotate +0+0 'R58' -strip "$out/titleIcon.png"

# Judges the progress bar's frames taken while an update's table flowed, against the passes that each
# frame can show. Reads the firmware table's messages, one hex line each, then the frames:
#
#   <ms> <before> <after> <fill> <image>   table messages at the device just before and just after the
#                                          frame was taken, and the bar's filled columns in it
#
# with -v full=<the bar's width in columns> -v before_click=<its fill before the click> -v per=<table
# messages a pass>. Prints "<judged> <matched> <fills> <click frames> <first shrink>": how many frames
# were judged and how many show the bar of a pass they can show; how many distinct fills the frames show
# after the click's; how many frames lead with the click's bar; the ms of the first frame whose fill
# is less than the frame's before it, or "-". Says on stderr why each frame that fails, fails.
#
# The bar repaints only between passes: the message thread sleeps through each. Pass P >= 1 leaves it
# at the share of the table up to its last message x 0.5. "Pass 0" is the bar before the first pass
# has ended: the click sets it full, but the bar reads that value from a timer of its own, which may
# not have run between the click and the first pass, so the bar of before the click may show instead.
NR == FNR {
  offset[messages++] = total
  total += length($0) / 2
  next
}

function bar_after(pass, last) {
  last = (pass * per < messages ? pass * per : messages) - 1
  return full * offset[last] * 0.5 / total
}

function near(fill, columns) { return (fill - columns) ^ 2 <= 4 }

function shows_pass(fill, pass) {
  if (pass == 0) return near(fill, before_click) || fill >= full
  return near(fill, bar_after(pass))
}

# A frame shows the bar as a finished pass left it: at most one pass behind the device's count before
# the frame (the repaint after a pass may not have reached the screen yet), none ahead of the pass
# under way at its count after it (the device counts a little after the program has sent).
{
  fill = $4 + 0
  lo = int($2 / per) - 1
  hi = int(($3 + per - 1) / per)
  ok = 0
  for (pass = (lo < 0 ? 0 : lo); pass <= hi && !ok; pass++) ok = shows_pass(fill, pass)
  judged++
  matched += ok
  if (!ok) printf "frame at %s ms: %d columns, the bar of none of passes %d to %d\n", $1, fill, (lo < 0 ? 0 : lo), hi > "/dev/stderr"

  # The frames that lead with the click's bar, before a pass's bar first shows, may come in either
  # order; from then on the fill never shrinks.
  if (!past_click && shows_pass(fill, 0)) {
    click_frames++
    next
  }
  if (past_click && fill < last_fill && shrink == "") {
    shrink = $1
    printf "frame at %s ms: %d columns, less than the %d of the frame before it\n", $1, fill, last_fill > "/dev/stderr"
  }
  past_click = 1
  last_fill = fill
  if (!(fill in seen)) {
    seen[fill] = 1
    fills++
  }
}

END { print judged + 0, matched + 0, fills + 0, click_frames + 0, (shrink == "" ? "-" : shrink) }

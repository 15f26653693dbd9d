# Reads a record of tarnwick-window-recorder and prints what the program whose process is `pid` showed,
# times in ms since exec_ns:
#
#   map <ms> <window> content|frame <w>x<h> <x>,<y> holds=<ids> <line>   each map of one of the program's
#       own windows (owner=pid) or of a root child that holds one (the window manager's frame around it)
#   unmap <ms> <window> content|frame <line>                             each unmap of one of them
#   placed map|end <content> <w>x<h> <x>,<y> <frame> <w>x<h> <x>,<y>   where a content window and its
#       frame were on the screen when the frame was mapped, and at the end of the record
#   first_map_ns <ns>|-                                           the time of the first of those maps
#
# A map or unmap is a line after which the window's mapped= has changed, whatever the line: a window
# that the window manager mapped inside its frame before the recorder listened on it shows as mapped
# first on a "state" line (<line> says which), stamped later than it happened. The frame's own map, on
# the root, is never missed, and nothing inside a frame is visible before the frame is mapped.
function field(name,    i) {
  for (i = 4; i <= NF; i++)
    if (index($i, name "=") == 1) return substr($i, length(name) + 2)
  return ""
}
function ms(ns) { return sprintf("%+.1f", (ns - exec_ns) / 1e6) }
function held_content(window,    ids, n, i) {
  if (parent[window] != root || holds[window] == "-") return ""
  n = split(holds[window], ids, ",")
  for (i = 1; i <= n; i++) if (ids[i] in ours) return ids[i]
  return ""
}
function xy(window) { return x[window] "," y[window] }
# A frame's move sends its client no event, so the client's place is worked out from the frame's.
function placed(at, content, frame) {
  print "placed", at, content, size[content], (x[frame] + dx[content]) "," (y[frame] + dy[content]),
    frame, size[frame], xy(frame)
}
$2 == "ready" { root = substr($4, 6); next }
{
  window = $3
  parent[window] = field("parent")
  split($6, geometry, "+")
  size[window] = geometry[1]
  split(field("screen"), at, ",")
  x[window] = at[1]
  y[window] = at[2]
  holds[window] = field("holds")
  top = field("top")
  if (top != window) {
    dx[window] = x[window] - x[top]
    dy[window] = y[window] - y[top]
  }
  if (field("owner") == pid) ours[window] = 1
  was_mapped = mapped[window]
  mapped[window] = field("mapped")
  content = held_content(window)
  kind = (window in ours) ? "content" : (content != "" ? "frame" : "")
  if (kind == "") next
  if (mapped[window] == 1 && was_mapped != 1) {
    if (first == "") first = $1
    print "map", ms($1), window, kind, size[window], xy(window), "holds=" holds[window], $2
    if (kind == "frame") {
      placed("map", content, window)
      last_content = content
      last_frame = window
    }
  } else if (mapped[window] == 0 && was_mapped == 1) {
    print "unmap", ms($1), window, kind, $2
  }
}
END {
  if (last_frame != "") placed("end", last_content, last_frame)
  print "first_map_ns", (first == "" ? "-" : first)
}

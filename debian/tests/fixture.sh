# A small recording and the table it decodes to, for the tests of the
# installed packages (sourced by them; the working directory is the source
# tree).

# One frame between FENDs: command byte 0, addresses "KBZ" and the source
# (QZ7RV unless its seven address bytes are given, in printf's octal escapes),
# UI control and PID, then '>' and the text padded to 69 characters with line
# feeds.
kiss_frame() {
  local text=$1 source=${2:-'\242\264\156\244\254\100\140'}
  printf '\300\000\226\204\264\100\100\100\140%b\003\360>%s' "$source" "$text"
  printf '\n%.0s' $(seq $((69 - ${#text})))
  printf '\300'
}

# Two telemetry frames of the satellite with another station's frame between.
write_pass() {
  {
    kiss_frame '2 7412 -301 12.5 -4.1 3 1 0.98 0.17 0.05 -0.12 0.31 0.02'
    kiss_frame 'hello from another station' '\202\204\206\210\212\100\140'
    kiss_frame '2 7388 -78 14.2 0.6 2 1 -0.5 0.87 0.2 0.4 -0.3 -0.01'
  } >"$1"
}

# The CSV table of write_pass's recording: mode 2's captions, one row per
# telemetry frame, CR LF line ends.
expected_table() {
  printf '%s\r\n' \
    'Mode;Battery;Current;EPS Temp;Antenna Temp;ADCS Mode;Control Flag;Sun Vector X;Sun Vector Y;Sun Vector Z;Voltage Ctrl X;Voltage Ctrl Y;Voltage Ctrl Z;' \
    '2;7412;-301;12.5;-4.1;3;1;0.98;0.17;0.05;-0.12;0.31;0.02;' \
    '2;7388;-78;14.2;0.6;2;1;-0.5;0.87;0.2;0.4;-0.3;-0.01;'
}

# A home of the test's own, so that no conf.ini or capture directory of the
# machine takes part.
use_own_home() {
  export HOME=$AUTOPKGTEST_TMP/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
  export XDG_CONFIG_DIRS=$AUTOPKGTEST_TMP/no-system-config XDG_RUNTIME_DIR=$AUTOPKGTEST_TMP/runtime
  mkdir -p "$HOME" && mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
}

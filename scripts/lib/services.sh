# Real peers that the tests need on this machine: a PulseAudio daemon with null sinks and an
# X server. Each is started only when its program exists and stopped by stop_test_services.

start_test_services() {
  export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/veltari-run.XXXXXX)}
  chmod 700 "$XDG_RUNTIME_DIR"
  if command -v pulseaudio >/dev/null 2>&1 && ! pactl info >/dev/null 2>&1; then
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n \
      --load="module-null-sink sink_name=spk" \
      --load="module-null-sink sink_name=spk2" \
      --load="module-native-protocol-unix" >/dev/null 2>&1 || true
    VELTARI_STARTED_PULSE=1
  fi
  if command -v Xvfb >/dev/null 2>&1 && [ -z "${DISPLAY:-}" ]; then
    Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    VELTARI_XVFB_PID=$!
    export DISPLAY=:97
  fi
}

stop_test_services() {
  if [ -n "${VELTARI_STARTED_PULSE:-}" ]; then pulseaudio --kill >/dev/null 2>&1 || true; fi
  if [ -n "${VELTARI_XVFB_PID:-}" ]; then kill "$VELTARI_XVFB_PID" >/dev/null 2>&1 || true; fi
}

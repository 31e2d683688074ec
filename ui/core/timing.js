// Every fixed wait of the interface and the bridge, in milliseconds, in one
// table. A test harness may set `window.OV_TIME_SCALE` (a factor above 0)
// before the scripts run: every wait is then multiplied by it, so a suite
// can run the real timers quickly and wait for conditions instead of sitting
// through the delays. Request time limits are not waits and are not here.
const OV_WAIT = (() => {
  const base = {
    authGuard: 1500, // a second sign-in or registration press within this is ignored
    busy: 350, // the busy spinner shows only for requests slower than this
    bootRetry: 3000, // health poll while entering with a stored token waits for the service
    evRetry: 4000, // the event stream reconnects this long after an end or failure
    evSettle: 700, // project notices within this are gathered into one reload
    toast: 2300, // a toast shows this long, then fades
    toastFade: 320, // the fade before the toast is removed
    focus: 40, // a dialog's field is focused once the dialog has been drawn
    mediaProbe: 8000, // reading a clip's length gives up after this
    posterSeek: 2500, // a clip's poster takes the frame it has when seeking has not answered by then
    clipWatch: 5000, // a clip upload without its reply is looked for in the project this often
    updEvery: 4 * 3600 * 1000, // update checks repeat this often, and on showing the window after this long
    updFail: 4000, // a failed install's note stays on the install screen this long
    // generation: polls, the lost-reply check, the status chip, the prompt put back after sending
    genJobFirst: 3000, // an image-job poll's first look
    genJobEvery: 4000, // and every later look, also after a failed one
    genRenderFirst: 2500, // a render poll's first look
    genRenderEvery: 4000, // and every later look
    genLost: 1500, // after a lost reply, the service is asked this much later whether the run started
    genChip: 1200, // the status chip is brought up to date this often
    genPutBack: 80, // the composer shows the full stills prompt this long while it is sent
    asstHand: 80, // the composer's text goes into the assistant's input once its tab is drawn
    asstFocus: 60, // the assistant's input is focused after a tab switch or opening
    twTick: 12, // the assistant's prompt card types 3 more characters this often
    editFocus: 80, // the edit prompt takes the focus this long after brush edit opens
    eligEvery: 3000, // a reference's clearance is asked about again this often while it is checked
    clipWarm: 900, // the wall players' readiness is checked this often
    clipGiveUp: 12000, // a pooled player without any data this long after its creation is released
    clipReady: 1600, // "Clips ready" shows this long once every wall player can play
    exportGap: 450, // browser downloads of several items start this far apart
    urlRevoke: 5000, // a browser download's object address is released after this
    blobRelease: 4000, // a downloaded object address is released this long after the download starts
  };
  const f = Number(typeof window !== 'undefined' && window.OV_TIME_SCALE);
  const scale = Number.isFinite(f) && f > 0 ? f : 1;
  const out = {};
  for (const k of Object.keys(base)) out[k] = Math.max(1, Math.round(base[k] * scale));
  return Object.freeze(out);
})();
window.OV_WAIT = OV_WAIT;

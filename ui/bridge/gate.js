// The version gate: when the server's minBuild is above this build, an
// "Update required" overlay covers the window for good (ovForceUpdate).
// ovCheckMinBuild(me) is called with every answer of GET /api/me.

function ovForceUpdate() {
  if (document.getElementById('forceUpd')) return;
  const logo = html`<img class="fuLogo" src="${BRAND_STACK}" alt="Orvane">`;
  const d = document.createElement('div');
  d.id = 'forceUpd';
  d.innerHTML = String(
    html`<div class="fuCol">${logo}<h2>Update required</h2><p>This version of Orvane is out of date and can no longer connect. ${platformWord(
      'installPre',
    )} <b>${platformWord('installWord')}</b> ${platformWord('installPost')}</p><button class="primary" onclick="openDownload()">Download the latest Orvane</button><p class="fuNote">Your projects and credits are safe — they live on the server.</p></div>`,
  );
  document.body.appendChild(d);
}
window.ovForceUpdate = ovForceUpdate;

function ovCheckMinBuild(me) {
  const min = Number((me && me.minBuild) || 0);
  if (min > OV_BUILD) ovForceUpdate();
}
window.ovCheckMinBuild = ovCheckMinBuild;

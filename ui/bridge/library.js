// The project reload against the service: fetch the whole project, map it
// (media paths become addresses with the token), keep the client-only fields
// of the held copy, put it in place, reapply the spend figures, tell library
// sync and start the image-job poll. A failure rejects and leaves the held
// record as it was; the caller shows the message.
async function ovReloadProject(id, opts) {
  const raw = await API.project(id);
  const old = S.projects.find((p) => p.id === String((raw && raw.id) || id));
  const rec = putProject(mapProject(raw, old && !old._summary ? old : old && { thumbUrl: old.thumbUrl, thumbId: old.thumbId }, (path) => API.media(path)));
  applyCatSpend();
  // A reload caused by a live notice is already followed by a sync run.
  if (!(opts && opts.fromEvent)) callOpt('ovSyncSchedule', rec.id);
  if (rec.jobs.length) callOpt('pollJobs', rec.id);
  return rec;
}
REPLACE.ovReloadProject = ovReloadProject;

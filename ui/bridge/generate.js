// Generation against the service: the stills and video requests, the
// project's image jobs, one render's state (its media paths turned into
// addresses with the token) and dismissing a failed job or render.
REPLACE.genSend = async function genSend(op, id, body) {
  if (op === 'images') return API.generateImages(id, body);
  if (op === 'video') return API.generateVideo(id, body);
  if (op === 'jobs') return API.jobs(id);
  if (op === 'dropJob') return API.deleteJob(id);
  if (op === 'dropRender') return API.deleteRender(id);
  if (op === 'render') {
    const r = (await API.pollRender(id)) || {};
    return {
      status: r.status,
      prog: r.prog,
      img: API.media(r.url),
      tn: API.media(r.thumb),
      video: API.media(r.preview || r.video),
      orig: API.media(r.video),
      error: r.error || null,
    };
  }
  throw new Error('unknown generation call ' + String(op));
};

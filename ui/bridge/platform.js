// The platform console against the service: the overview (organisations and
// the disk), the organisation invites and the wait-list (whose failure gives
// an empty list without a message), and every console change.

REPLACE.ovLoadPlatform = async function ovLoadPlatform() {
  const r = await API.masterOverview();
  const disk = r && r.disk && typeof r.disk === 'object' ? r.disk : null;
  const invites = await API.orgInvites();
  S.platformDisk = disk;
  S.orgInvites = (Array.isArray(invites) ? invites : []).map((v) => ({
    token: String((v && v.token) || ''),
    link: String((v && v.link) || ''),
    note: String((v && v.note) || ''),
    created: String((v && v.created) || ''),
    used: !!(v && v.used),
    orgName: v && v.orgName ? String(v.orgName) : '',
  }));
  S.platformOrgs = (Array.isArray(r && r.orgs) ? r.orgs : []).map(platformOrg);
  try {
    const list = await API.applicants();
    S.applicants = Array.isArray(list) ? list : [];
  } catch (e) {
    S.applicants = [];
  }
  return S.platformOrgs;
};

REPLACE.platformSend = async function platformSend(op, id, body) {
  if (op === 'setKey') return API.setKey(id, body);
  if (op === 'clearKey') return API.clearKey(id);
  if (op === 'grant') return API.grantCredits(id, body);
  if (op === 'newInvite') return API.newOrgInvite(body);
  if (op === 'revokeInvite') return API.revokeOrgInvite(id);
  if (op === 'applicant') return API.setApplicant(id, body);
  if (op === 'email') return API.masterSetEmail(id, body);
  if (op === 'resetLink') return API.masterResetLink(id);
  throw new Error('Unknown change');
};

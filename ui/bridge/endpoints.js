// One named operation per service endpoint, each a thin call of API.req.
// Arguments: the path values in the order they appear, then the request body.
// Path values are URI-encoded, so an id can never change the path.

const ENDPOINTS = [
  // name, method, path, time limit in seconds (25 when absent)
  ['log', 'POST', '/api/log'],
  // sign-in and account
  ['register', 'POST', '/api/register'],
  ['login', 'POST', '/api/login'],
  ['switchOrg', 'POST', '/api/login/switch'],
  ['forgot', 'POST', '/api/forgot'],
  ['setEmail', 'POST', '/api/me/email'],
  ['setNick', 'POST', '/api/me/nick'],
  ['mergeAccount', 'POST', '/api/me/merge'],
  ['me', 'GET', '/api/me'],
  ['logoutServer', 'POST', '/api/logout'],
  // projects and folders
  ['projects', 'GET', '/api/projects'],
  ['newProject', 'POST', '/api/projects'],
  ['renameProject', 'PATCH', '/api/projects/{id}'],
  ['setProjectFolder', 'PATCH', '/api/projects/{id}'],
  ['pfList', 'GET', '/api/project-folders'],
  ['pfNew', 'POST', '/api/project-folders'],
  ['pfRename', 'PATCH', '/api/project-folders/{id}'],
  ['pfDel', 'DELETE', '/api/project-folders/{id}'],
  // workspace
  ['project', 'GET', '/api/projects/{id}'],
  ['setProjectThumb', 'PATCH', '/api/projects/{id}'],
  ['newEntity', 'POST', '/api/projects/{id}/entities'],
  ['updateEntity', 'PATCH', '/api/entities/{id}'],
  ['deleteEntity', 'DELETE', '/api/entities/{id}'],
  ['updateAsset', 'PATCH', '/api/assets/{id}'],
  ['deleteAsset', 'DELETE', '/api/assets/{id}'],
  ['generateImages', 'POST', '/api/projects/{id}/generate/images', 300],
  ['editImage', 'POST', '/api/projects/{id}/edit-image', 120],
  ['generateVideo', 'POST', '/api/projects/{id}/generate/video', 300],
  ['eligibility', 'POST', '/api/assets/{id}/eligibility', 30],
  ['markSynthetic', 'POST', '/api/assets/{id}/synthetic'],
  ['pollRender', 'GET', '/api/renders/{id}'],
  ['jobs', 'GET', '/api/projects/{id}/jobs'],
  ['saveDraft', 'POST', '/api/projects/{id}/drafts'],
  ['setMark', 'PUT', '/api/marks/{id}'],
  ['deleteDraft', 'DELETE', '/api/drafts/{id}'],
  ['deleteJob', 'DELETE', '/api/jobs/{id}'],
  ['deleteRender', 'DELETE', '/api/renders/{id}'],
  ['updateRender', 'PATCH', '/api/renders/{id}'],
  ['shareRender', 'POST', '/api/renders/{id}/share'],
  ['assistant', 'POST', '/api/assistant', 90],
  ['stillFrame', 'POST', '/api/projects/{id}/still-frame', 60],
  ['translate', 'POST', '/api/translate', 60],
  ['models', 'GET', '/api/models'],
  // storyboards
  ['sbList', 'GET', '/api/projects/{id}/storyboards'],
  ['sbNew', 'POST', '/api/projects/{id}/storyboards'],
  ['sbGet', 'GET', '/api/storyboards/{id}'],
  ['sbPut', 'PUT', '/api/storyboards/{id}'],
  ['sbDel', 'DELETE', '/api/storyboards/{id}'],
  ['sbPlan', 'POST', '/api/storyboards/{id}/plan', 120],
  ['sbRefine', 'POST', '/api/storyboards/{id}/refine', 90],
  ['sbFrameImg', 'POST', '/api/storyboards/{id}/frame-image', 300],
  ['sbExport', 'POST', '/api/storyboards/{id}/export', 120],
  // stage
  ['stageGet', 'GET', '/api/projects/{id}/stage'],
  ['stagePut', 'PUT', '/api/projects/{id}/stage'],
  ['stagePhoto', 'POST', '/api/projects/{id}/stage/photoblock'],
  ['stageLayout', 'POST', '/api/projects/{id}/stage/layout', 90],
  // style
  ['getStyle', 'GET', '/api/projects/{id}/style'],
  ['putStyle', 'PUT', '/api/projects/{id}/style'],
  ['styleAnalyze', 'POST', '/api/projects/{id}/style/analyze', 120],
  // organisation, credits, invites
  ['org', 'GET', '/api/org'],
  ['invite', 'POST', '/api/org/members'],
  ['updateMember', 'PATCH', '/api/org/members/{id}'],
  ['removeMember', 'DELETE', '/api/org/members/{id}'],
  ['resetLink', 'POST', '/api/org/members/{id}/reset-link'],
  ['keys', 'GET', '/api/org/keys'],
  ['checkout', 'POST', '/api/org/credits/checkout'],
  ['confirmPurchase', 'POST', '/api/org/credits/confirm'],
  ['billingHistory', 'GET', '/api/org/credits/history'],
  ['ledger', 'GET', '/api/ledger'],
  ['acceptInvite', 'POST', '/api/invite/{token}'],
  ['linkInvite', 'POST', '/api/invite/{token}/link'],
  ['acceptOrgInvite', 'POST', '/api/org-invites/{token}'],
  // platform console
  ['masterOverview', 'GET', '/api/master/overview'],
  ['masterResetLink', 'POST', '/api/master/users/{id}/reset-link'],
  ['masterSetEmail', 'PUT', '/api/master/users/{id}/email'],
  ['applicants', 'GET', '/api/applicants'],
  ['setApplicant', 'PATCH', '/api/applicants/{id}'],
  ['orgInvites', 'GET', '/api/master/org-invites'],
  ['newOrgInvite', 'POST', '/api/master/org-invites'],
  ['revokeOrgInvite', 'DELETE', '/api/master/org-invites/{token}'],
  ['grantCredits', 'POST', '/api/master/orgs/{id}/credits'],
  ['setKey', 'PUT', '/api/platform/keys/{provider}'],
  ['clearKey', 'DELETE', '/api/platform/keys/{provider}'],
];

for (const [name, method, template, seconds] of ENDPOINTS) {
  const timeout = (seconds || 25) * 1000;
  API[name] = (...args) => {
    let i = 0;
    const path = template.replace(/\{\w+\}/g, () => encodeURIComponent(String(args[i++])));
    return API.req(path, { method, body: args[i], timeout });
  };
}

// Video reference clearance against the service: the asset's eligibility and
// the person's answer whether it shows an AI-generated face.
REPLACE.eligAsk = function eligAsk(assetId) {
  return API.eligibility(assetId);
};

REPLACE.synSend = function synSend(assetId, yes) {
  return API.markSynthetic(assetId, { synthetic: !!yes });
};

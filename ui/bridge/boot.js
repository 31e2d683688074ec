// Bridge boot: marks the document once the bridge module has run.
document.documentElement.dataset.bridge = 'ready';

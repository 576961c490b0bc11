document.body.dataset.ok = "1";

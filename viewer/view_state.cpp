// placeholder until the viewer state lands

; Level 1, The Lantern Path: the opening walk on stone and over a wooden bridge.
(playlist
  (name quorRel_1)
  (repeat none)
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name cutscene_friday3) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/prompts) (name prompt_d_lvl1_a) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/prompts) (name prompt_d_lvl1_b) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name lantern_voice_a) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name lantern_voice_b) (extension m4a)))
  (sound
    (spatialized true)
    (gain 0.8)
    (bundle (path quorrel_sounds/atmos) (name atmos_wind) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name beacon_chime) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name bridge_creak) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name owl_hoot) (extension m4a)))
  (playlist (name _common.S3DPlayListModel#0))
  (playlist (name _footsteps_stone.S3DPlayListModel#0))
  (playlist (name _footsteps_wood.S3DPlayListModel#0))
)

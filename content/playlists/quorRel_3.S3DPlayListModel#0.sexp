; Level 3, The Mill: mud that trips a hurried player, a pond, and a bell to face.
; The three inactivity prompts are not declared here: the game adds them from quorrel_sounds/prompts.
(playlist
  (name quorRel_3)
  (repeat none)
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/narration) (name lvl3_intro) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/atmos) (name atmos_river) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name grain_rustle) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/effects) (name bell_toll) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name bell_answer) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name splash_a) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name splash_b) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name splash_c) (extension m4a)))
  (sound
    (spatialized false)
    (bundle (path quorrel_sounds/effects) (name frog_croak) (extension m4a)))
  (playlist (name _common.S3DPlayListModel#0))
  (playlist (name _footsteps_wood.S3DPlayListModel#0))
  (playlist (name _footsteps_mud.S3DPlayListModel#0))
  (playlist (name _footsteps_water.S3DPlayListModel#0))
)

; The voices of one creature: idle, snarl, chase, search and attack.
(playlist
  (name _monster_quorrel)
  (repeat none)
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name quorrel_idle) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name quorrel_aware) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name quorrel_chase) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name quorrel_sniff) (extension m4a)))
  (sound
    (spatialized true)
    (bundle (path quorrel_sounds/monsters) (name quorrel_attack) (extension m4a)))
)

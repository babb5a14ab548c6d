import type {
  DocumentData,
  FirestoreDataConverter,
  QueryDocumentSnapshot,
} from 'firebase/firestore';

import type { AgentTime } from './all-agent';

/** One line of the cart: shoppingCarts/{userId}/cartProducts/{productID}. */
export class ShoppingCart {
  constructor(
    public productName: string,
    public quantity: number,
    public price: number,
    public imageSrc: string,
    public productID: string,
    public brandName: string,
    public isCommissionable: boolean,
  ) {}
}

/** The cart as a whole: shoppingCarts/{userId}. */
export class ShoppingCartRoot {
  constructor(
    public created: AgentTime,
    public updated: AgentTime,
    public userId: string,
    public status: string,
  ) {}
}

export function cartLineFromData(data: DocumentData): ShoppingCart {
  return new ShoppingCart(
    data['productName'],
    data['quantity'],
    data['price'],
    data['imageSrc'],
    data['productID'],
    data['brandName'],
    data['isCommissionable'],
  );
}

export const shoppingcartConverter: FirestoreDataConverter<ShoppingCart> = {
  toFirestore: (line: ShoppingCart): DocumentData => ({ ...line }),
  fromFirestore: (snapshot: QueryDocumentSnapshot) => cartLineFromData(snapshot.data()),
};

export const shoppingCartRootConverter: FirestoreDataConverter<ShoppingCartRoot> = {
  toFirestore: (root: ShoppingCartRoot): DocumentData => ({ ...root }),
  fromFirestore(snapshot: QueryDocumentSnapshot): ShoppingCartRoot {
    const data = snapshot.data();
    return new ShoppingCartRoot(data['created'], data['updated'], data['userId'], data['status']);
  },
};
